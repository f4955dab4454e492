#pragma once
// Helpers that the subject lists and the account books share.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/subject.h"

namespace tavrino::detail {

// Plain text order of UTF-16 code units (codes and months compare this way). UTF-8 byte order
// agrees except between U+E000..U+FFFF and supplementary characters.
inline bool codeLess(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    if (i == n) return a.size() < b.size();
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    const bool aHighBmp = ca == 0xEE || ca == 0xEF, bHighBmp = cb == 0xEE || cb == 0xEF;
    if (aHighBmp && cb >= 0xF0) return false;
    if (ca >= 0xF0 && bHighBmp) return true;
    return ca < cb;
}

// Ancestor lookup over a fixed collection of known codes, giving the same list as
// LocalLedger::_parentClassIds without scanning every known code for every code.
class AncestorFinder {
public:
    template <class Range>
    explicit AncestorFinder(const Range& knownCodes);
    explicit AncestorFinder(const SubjectMetaMap& meta);

    std::vector<std::string> ancestors(std::string_view code) const;

private:
    void add(std::string_view known);
    std::unordered_map<std::string, size_t> firstPos_;  // trimmed known code -> first position
    size_t next_ = 0;
};

template <class Range>
AncestorFinder::AncestorFinder(const Range& knownCodes) {
    for (const auto& k : knownCodes) add(k);
}

}  // namespace tavrino::detail
