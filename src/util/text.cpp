/*
 * UTF-8 text helpers built on one lenient decoder. decodeOne turns any malformed byte into U+FFFD
 * and advances one byte, so every loop over it progresses and stays inside the string. Trimming,
 * blank tests, word splitting and UTF-16 length and slicing all walk the string with it and
 * classify code points with isUnicodeSpace. toUtf16 and fromUtf16 convert in both directions. The
 * case, search, split and LIKE-escape helpers work on bytes only.
 */
#include "util/text.h"

#include <algorithm>

namespace tavrino {
namespace {

// Decodes one code point at s[i]; advances i. Invalid bytes decode as U+FFFD, one byte each.
char32_t decodeOne(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = 1;
    char32_t cp = c;
    if (c >= 0xF0 && c < 0xF8) { len = 4; cp = c & 0x07; }
    else if (c >= 0xE0) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xC0) { len = 2; cp = c & 0x1F; }
    else if (c >= 0x80) { ++i; return 0xFFFD; }
    // A sequence cut off by the end of the string yields one U+FFFD, and the remaining bytes
    // decode one by one.
    if (i + len > s.size()) { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        // A byte that is not a continuation (10xxxxxx) consumes only the lead byte, so the next
        // call restarts at the offending byte.
        if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

bool isUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string trim(std::string_view s) {
    size_t start = 0;
    size_t i = 0;
    // Skip leading white space.
    while (i < s.size()) {
        size_t j = i;
        // Decoding into j leaves i at the first non-space character, which becomes start.
        if (!isUnicodeSpace(decodeOne(s, j))) break;
        i = j;
    }
    start = i;
    size_t end = start;
    while (i < s.size()) {
        const char32_t cp = decodeOne(s, i);
        // end moves past each non-space code point, so inner spaces stay: " a b " gives start 1
        // and end 4, which is "a b".
        if (!isUnicodeSpace(cp)) end = i;
    }
    return std::string(s.substr(start, end - start));
}

bool isBlank(std::string_view s) {
    // Blank when every character is white space; stops at the first that is not, copying nothing.
    for (size_t i = 0; i < s.size();)
        if (!isUnicodeSpace(decodeOne(s, i))) return false;
    return true;
}

size_t utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) n += decodeOne(s, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string utf16Mid(std::string_view s, size_t pos, size_t n) {
    size_t units = 0;
    size_t i = 0;
    size_t startByte = s.size();
    size_t endByte = s.size();
    bool started = false;
    const size_t endUnit = n == std::string::npos ? std::string::npos : pos + n;
    while (i < s.size()) {
        if (!started && units >= pos) { startByte = i; started = true; }
        if (units >= endUnit) { endByte = i; break; }
        size_t j = i;
        const size_t w = decodeOne(s, j) >= 0x10000 ? 2 : 1;
        // A surrogate-pair character straddling the end is dropped: pos 0 and n 1 over an emoji
        // give "". A start inside a pair rounds forward past it.
        if (endUnit != std::string::npos && units + w > endUnit) { endByte = i; break; }
        units += w;
        i = j;
    }
    // A pos at or beyond the UTF-16 length yields an empty string.
    if (!started) return {};
    return std::string(s.substr(startByte, endByte - startByte));
}

std::string utf16Left(std::string_view s, size_t n) { return utf16Mid(s, 0, n); }

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decodeOne(s, i);
        // U+1F600 gives 0xF600 after subtracting, which yields high 0xD800+0x3D = 0xD83D and low
        // 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    // Three bytes per unit is the most any unit needs, since a pair takes four bytes for two
    // units.
    out.reserve(s.size() * 3);
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view n) { return s.find(n) != std::string_view::npos; }

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Skipping past the inserted text keeps a `to` that contains `from` from being replaced
        // again.
        pos += to.size();
    }
    return s;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // The end of input acts as a separator so the last field is kept: "" gives one empty field and
    // "a,,b" gives three.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::vector<std::string> splitWords(std::string_view s, std::u32string_view separators) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        const char32_t cp = decodeOne(s, i);
        // White space and listed separators end a word, and runs of them produce no empty words.
        if (!isUnicodeSpace(cp) && separators.find(cp) == std::u32string_view::npos) continue;
        if (at > start) out.emplace_back(s.substr(start, at - start));
        start = i;
    }
    if (start < s.size()) out.emplace_back(s.substr(start));
    return out;
}

bool isAsciiDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string escapeLike(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Backslash-prefixing makes %, _ and the backslash literal where backslash is the
        // pattern's escape character.
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace tavrino
