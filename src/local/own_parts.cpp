#include "local/own_parts.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tavrino {
namespace {

// Amounts are whole cents; a difference below half a cent is the rounding of the roll-up.
constexpr double kNilPart = 0.005;

void splitOwnNet(double net, double& debit, double& credit) {
    debit = net > 0 ? net : 0;
    credit = net < 0 ? -net : 0;
}

}  // namespace

OwnParts::OwnParts(const std::vector<SubjectBalanceRow>& rows) {
    std::vector<const SubjectBalanceRow*> all;
    all.reserve(rows.size());
    for (const auto& r : rows) all.push_back(&r);
    *this = OwnParts(all);
}

OwnParts::OwnParts(const std::vector<const SubjectBalanceRow*>& rows) {
    std::unordered_map<std::string_view, std::vector<size_t>> byCode;
    for (size_t i = 0; i < rows.size(); ++i) byCode[rows[i]->classId].push_back(i);

    // Per row, what its direct children carry: opening net, period debit and credit, ending net.
    struct Children {
        bool any = false;
        double opening = 0, debit = 0, credit = 0, ending = 0;
    };
    std::vector<Children> children(rows.size());
    for (const auto* r : rows) {
        const std::string_view code = r->classId;
        // The parent is the longest code among the rows that the books roll this one up into:
        // 560299 beside 56029901, both outside the catalogue, are two parts of 5602.
        for (size_t n = code.size(); n-- > 1;) {
            const auto it = byCode.find(code.substr(0, n));
            if (it == byCode.end()) continue;
            const SubjectBalanceRow& first = *rows[it->second.front()];
            if (!rollsUpInto(code, first.classId, first.inCatalogue)) continue;
            for (size_t p : it->second) {
                Children& c = children[p];
                c.any = true;
                c.opening += r->openingDebit - r->openingCredit;
                c.debit += r->periodDebit;
                c.credit += r->periodCredit;
                c.ending += r->endingDebit - r->endingCredit;
            }
            break;
        }
    }

    own_.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const SubjectBalanceRow& r = *rows[i];
        const Children& c = children[i];
        if (!c.any) {
            parts_.push_back(&r);
            continue;
        }
        const double opening = (r.openingDebit - r.openingCredit) - c.opening;
        const double debit = r.periodDebit - c.debit;
        const double credit = r.periodCredit - c.credit;
        const double ending = (r.endingDebit - r.endingCredit) - c.ending;
        if (std::fabs(opening) < kNilPart && std::fabs(debit) < kNilPart && std::fabs(credit) < kNilPart &&
            std::fabs(ending) < kNilPart)
            continue;
        SubjectBalanceRow& part = own_.emplace_back(r);
        splitOwnNet(opening, part.openingDebit, part.openingCredit);
        part.periodDebit = debit;
        part.periodCredit = credit;
        splitOwnNet(ending, part.endingDebit, part.endingCredit);
        parts_.push_back(&part);
    }
}

}  // namespace tavrino
