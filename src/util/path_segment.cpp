#include "util/path_segment.h"

#include "util/text.h"

namespace tavrino {

std::string safePathSegment(std::string_view text) {
    const std::u16string in = toUtf16(trim(text));
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        out += keep ? static_cast<char>(c) : '_';
        // A character outside the basic plane is one character, not two.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) ++i;
    }
    if (out.empty()) return "unknown";
    if (out.find_first_not_of('.') == std::string::npos) return "_";
    return out;
}

bool isReservedDeviceName(std::string_view segment) {
    const std::string base = asciiUpper(trim(segment.substr(0, segment.find('.'))));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (startsWith(base, "COM") || startsWith(base, "LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

}  // namespace tavrino
