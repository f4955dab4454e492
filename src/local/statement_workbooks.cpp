#include "local/statement_workbooks.h"

#include <array>

#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace {

bool isSpace16(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isControl16(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isForbiddenInFileName(char16_t c) {
    return c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
           c == u'<' || c == u'>' || c == u'|';
}

// Windows opens a device instead of a file for these names, whatever follows the first dot.
bool isReservedDeviceName(std::u16string_view part) {
    const size_t dot = part.find(u'.');
    std::u16string stem(part.substr(0, dot));
    for (char16_t& c : stem) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    static const std::array<std::u16string_view, 4> plain{u"CON", u"PRN", u"AUX", u"NUL"};
    for (auto name : plain) {
        if (stem == name) return true;
    }
    if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT"))) {
        const char16_t n = stem[3];
        return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

std::string fileNamePart(std::string_view raw, std::string_view fallback) {
    std::u16string part;
    for (char16_t c : toUtf16(raw)) {
        if (isForbiddenInFileName(c)) {
            part.push_back(u'_');
        } else if (!isSpace16(c) && !isControl16(c)) {
            part.push_back(c);
        }
    }
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
    if (part.empty()) return std::string(fallback);
    if (isReservedDeviceName(part)) part.insert(part.begin(), u'_');
    return fromUtf16(part);
}

}  // namespace

std::string _amt(double x) { return x != 0 ? formatFixed2(x) : std::string(); }

std::string suggestedExcelFileName(std::string_view companyName, std::string_view period,
                                   std::string_view reportName) {
    return fileNamePart(companyName, "企业") + "_" + fileNamePart(reportName, "报表") + "_" +
           fileNamePart(period, "期间") + ".xlsx";
}

}  // namespace tavrino
