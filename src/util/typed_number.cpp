/*
 * Rewrites the full-width number characters a Chinese input method types into ASCII by scanning
 * the UTF-8 bytes and replacing each matching three-byte sequence with one byte; every other byte,
 * including a truncated tail, is copied through unchanged.
 */
#include "util/typed_number.h"

namespace tavrino {

std::string halfWidthNumberText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    for (size_t i = 0; i < text.size(); ++i) {
        const bool three = i + 2 < text.size();
        // U+FF0B..U+FF19 (＋ ， － ． ／ ０-９) are EF BC 8B..99 in UTF-8; ／ is no part of a number.
        if (three && byte(i) == 0xEF && byte(i + 1) == 0xBC && byte(i + 2) >= 0x8B && byte(i + 2) <= 0x99 &&
            byte(i + 2) != 0x8F) {
            // Full-width ０ is EF BC 90, so this gives 0x2B + (0x90 - 0x8B) = 0x30, the ASCII '0'.
            out.push_back(static_cast<char>(0x2B + (byte(i + 2) - 0x8B)));
            i += 2;
        } else if (three && byte(i) == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x82) {  // 。
            out.push_back('.');
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace tavrino
