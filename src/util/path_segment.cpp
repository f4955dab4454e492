#include "util/path_segment.h"

#include <array>

#include "util/text.h"

namespace tavrino {
namespace {

// Longest name kept: a stamp of "_" and 13 digits plus a "_N" counter must still fit the
// 255 units of Windows and the 255 bytes of Linux and macOS.
constexpr size_t kMaxUnits = 200;
constexpr size_t kMaxBytes = 220;
// A longer "extension" is part of the name, not a type.
constexpr size_t kMaxExtensionUnits = 16;

bool isOnlyDots(std::u16string_view s) { return !s.empty() && s.find_first_not_of(u'.') == std::u16string_view::npos; }

// Windows refuses these names whatever the extension and case ("con.txt", "Lpt9").
bool isReservedDeviceNameUtf16(std::u16string_view name) {
    std::u16string stem(name.substr(0, name.find(u'.')));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (auto& c : stem)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    static constexpr std::array<std::u16string_view, 4> kPlain = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const auto r : kPlain)
        if (stem == r) return true;
    return stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'0' &&
           stem[3] <= u'9';
}

void stripTrailingDotsAndSpaces(std::u16string& s) {
    while (!s.empty() && (s.back() == u'.' || s.back() == u' ')) s.pop_back();
}

size_t utf8Bytes(std::u16string_view s) { return fromUtf16(s).size(); }

// The first units of `s` that fit both limits, never splitting a surrogate pair.
std::u16string fitted(std::u16string_view s, size_t units, size_t bytes) {
    std::u16string out;
    size_t usedBytes = 0;
    for (size_t i = 0; i < s.size();) {
        const bool pair = s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size();
        const size_t n = pair ? 2 : 1;
        const char16_t c = s[i];
        const size_t b = pair ? 4 : (c < 0x80 ? 1 : c < 0x800 ? 2 : 3);
        if (out.size() + n > units || usedBytes + b > bytes) break;
        out.append(s.substr(i, n));
        usedBytes += b;
        i += n;
    }
    return out;
}

// Cuts a name that is too long, keeping a short extension whole.
std::u16string shortened(std::u16string name) {
    if (name.size() <= kMaxUnits && utf8Bytes(name) <= kMaxBytes) return name;
    const auto dot = name.rfind(u'.');
    std::u16string extension;
    if (dot != std::u16string::npos && dot > 0 && name.size() - dot <= kMaxExtensionUnits) extension = name.substr(dot);
    std::u16string stem = fitted(std::u16string_view(name).substr(0, name.size() - extension.size()),
                                 kMaxUnits - extension.size(), kMaxBytes - utf8Bytes(extension));
    stripTrailingDotsAndSpaces(stem);
    if (stem.empty()) stem.push_back(u'_');
    return stem + extension;
}

// The rules every name shares once its characters are replaced.
std::string finished(std::u16string name, std::string_view whenBlank) {
    if (name.empty()) return std::string(whenBlank);
    if (isOnlyDots(name)) return "_";
    stripTrailingDotsAndSpaces(name);
    if (name.empty()) return "_";
    if (isReservedDeviceNameUtf16(name)) name.insert(name.begin(), u'_');
    return fromUtf16(shortened(std::move(name)));
}

}  // namespace

std::string safePathSegment(std::string_view text, std::string_view whenBlank) {
    const std::u16string in = toUtf16(trim(text));
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'-' || c == u'.';
        out.push_back(keep ? c : u'_');
        // A character beyond the basic plane is one character: one "_".
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) ++i;
    }
    return finished(std::move(out), whenBlank);
}

std::string safeFileName(std::string_view name, std::string_view whenBlank) {
    std::string s = trim(name);
    const auto cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s = trim(s.substr(cut + 1));
    std::u16string out = toUtf16(s);
    for (auto& c : out)
        if (c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
    return finished(std::move(out), whenBlank);
}

bool isReservedDeviceName(std::string_view name) { return isReservedDeviceNameUtf16(toUtf16(name)); }

}  // namespace tavrino
