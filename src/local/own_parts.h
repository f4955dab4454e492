#pragma once
// Each amount of the books counts once in every total, wherever it was booked: on a subject
// that has sub-subjects as well as on a sub-subject. Every total that adds up subjects takes
// their parts from here.
//
//   OwnParts parts(sheet);                       // rows carrying their children rolled up
//   for (const SubjectBalanceRow* r : parts) …    // each code's own part, once
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "models/books.h"

namespace tavrino {

// Each row's own part, in the rows' order: a row less its direct children among the given rows
// (a child's parent is the longest other code among them that the subject balance sheet rolls it
// up into, rollsUpInto: a catalogue code or a fixed cut; a blank code has none).
// A row without children comes back as itself; a row whose own part is nil is left out.
// The parts point into the given rows or into this object, so the rows must outlive it.
class OwnParts {
public:
    explicit OwnParts(const std::vector<const SubjectBalanceRow*>& rows);
    explicit OwnParts(const std::vector<SubjectBalanceRow>& rows);
    explicit OwnParts(std::vector<SubjectBalanceRow>&&) = delete;  // the parts would point into a temporary
    OwnParts(OwnParts&&) = default;
    OwnParts& operator=(OwnParts&&) = default;
    OwnParts(const OwnParts&) = delete;
    OwnParts& operator=(const OwnParts&) = delete;

    auto begin() const { return parts_.begin(); }
    auto end() const { return parts_.end(); }
    auto begin() { return parts_.begin(); }  // the parts may be reordered
    auto end() { return parts_.end(); }
    const SubjectBalanceRow* operator[](size_t i) const { return parts_[i]; }
    size_t size() const { return parts_.size(); }
    bool empty() const { return parts_.empty(); }
    // Keeps the parts that pass `keep`, in their order.
    template <class Keep>
    OwnParts& keepIf(Keep keep) {
        std::erase_if(parts_, [&](const SubjectBalanceRow* r) { return !keep(*r); });
        return *this;
    }

private:
    std::vector<SubjectBalanceRow> own_;  // parents' own parts; reserved up front, never moved
    std::vector<const SubjectBalanceRow*> parts_;
};

// Sums read from the entries by their exact code already are each code's own part: every booked
// code counts, once. The distinct ids in first-use order.
template <class Id>
std::vector<Id> ownCodeIds(const std::vector<Id>& ids) {
    std::vector<Id> out;
    std::unordered_set<Id> seen;
    for (const Id& id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

}  // namespace tavrino
