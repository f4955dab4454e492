#include "local/like_keyword.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tavrino {
namespace {

// The value bits of a lead byte from 0xC0 up, as SQLite takes them.
constexpr unsigned char kLeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// One character as SQLite's LIKE reads it: a lead byte takes every continuation byte after it;
// what decodes below 0x80, to a surrogate or to a non-character reads as U+FFFD; a stray
// continuation byte reads as its own value. `p` moves past it; the text is NUL-terminated.
inline uint32_t readChar(const unsigned char*& p) {
    uint32_t c = *p++;
    if (c >= 0xC0) {
        c = kLeadBits[c - 0xC0];
        while ((*p & 0xC0) == 0x80) c = (c << 6) + (0x3F & *p++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    return c;
}

inline uint32_t foldAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

inline bool same(uint32_t want, uint32_t got) {
    return want == got || (want < 0x80 && got < 0x80 && foldAscii(want) == foldAscii(got));
}

}  // namespace

LikeKeyword::LikeKeyword(std::string_view keyword) {
    const size_t nul = keyword.find('\0');
    atEnd_ = nul != std::string_view::npos;
    const std::string head(keyword.substr(0, nul));
    const auto* p = reinterpret_cast<const unsigned char*>(head.c_str());
    while (*p) chars_.push_back(readChar(p));
    // A character below 0x80 is read from that very byte only. Any other but U+FFFD (what every
    // malformed sequence reads as) ends with a byte 10xxxxxx carrying its low six bits: the last
    // continuation byte of its sequence, or the stray byte that is the character itself.
    for (const uint32_t c : chars_) {
        std::pair<unsigned char, unsigned char> need;
        if (c < 0x80) {
            const auto lower = static_cast<unsigned char>(foldAscii(c));
            need = {lower, static_cast<unsigned char>(lower >= 'a' && lower <= 'z' ? lower - ('a' - 'A') : lower)};
        } else if (c != 0xFFFD) {
            const auto last = static_cast<unsigned char>(0x80 | (c & 0x3F));
            need = {last, last};
        } else {
            continue;
        }
        if (std::find(needed_.begin(), needed_.end(), need) == needed_.end()) needed_.push_back(need);
    }
}

bool LikeKeyword::matches(const unsigned char* text) const {
    if (!text) return false;
    if (chars_.empty()) return true;
    if (!needed_.empty()) {
        const size_t size = std::strlen(reinterpret_cast<const char*>(text));
        for (const auto& [a, b] : needed_)
            if (!std::memchr(text, a, size) && (a == b || !std::memchr(text, b, size))) return false;
    }
    const uint32_t first = chars_[0];
    const size_t n = chars_.size();
    const unsigned char* s = text;
    while (*s) {
        if (!same(first, readChar(s))) continue;
        const unsigned char* t = s;
        size_t k = 1;
        while (k < n && *t && same(chars_[k], readChar(t))) ++k;
        if (k == n && (!atEnd_ || !*t)) return true;
    }
    return false;
}

}  // namespace tavrino
