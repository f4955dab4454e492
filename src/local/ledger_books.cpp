// Profit-and-loss classification, leaf subjects, and the account books: subject balance sheet,
// general ledger and detail ledger. The subject totals come from the per-month line sums, met in
// the listing's order; the detail ledger reads the lines of the months it shows.
#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_map>
#include <initializer_list>
#include <optional>
#include <unordered_set>

#include "local/ledger_subjects_internal.h"
#include "local/ledger_vouchers_internal.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/ordered_map.h"
#include "util/text.h"

namespace tavrino {

namespace {

bool codeStartsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes)
        if (startsWith(s, p)) return true;
    return false;
}

bool nameHasAny(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (contains(s, w)) return true;
    return false;
}

// Raw debit and credit sums for one code, kept separate until the rows are built; only then are
// they netted.
struct BalanceAgg {
    std::string name;
    double openingDebit = 0;
    double openingCredit = 0;
    double periodDebit = 0;
    double periodCredit = 0;
};

struct GlMonthAgg {
    double debit = 0;
    double credit = 0;
};

// Per-code sums for the general ledger. months holds each requested month's movement, keyed by
// period text, in first-seen order.
struct GlSubjectAgg {
    std::string name;
    double openingDebit = 0;
    double openingCredit = 0;
    double ytdDebitBefore = 0;  // lines before the first month that lie in its year
    double ytdCreditBefore = 0;
    InsertionOrderedMap<std::string, GlMonthAgg> months;
};

// The aggregate of a code, created on first sight with the given name; a later non-empty name
// replaces it, so the last non-empty name in processing order stands.
template <class Agg>
Agg& aggregateFor(InsertionOrderedMap<std::string, Agg>& map, const std::string& code, const std::string& name) {
    // Example: a code first seen with name "A" and later with "" keeps "A"; a later "B" replaces
    // it.
    if (Agg* a = map.find(code)) {
        if (!name.empty()) a->name = name;
        return *a;
    }
    Agg& a = map[code];
    a.name = name;
    return a;
}

// The ancestor's entry in the rolled-up map, named from the catalogue when it has no name yet.
template <class Agg>
Agg& ancestorFor(InsertionOrderedMap<std::string, Agg>& rolled, const std::string& code, const SubjectMetaMap& meta) {
    // An entry that already has a name keeps it; only an empty name is filled from the catalogue.
    const SubjectMeta* m = meta.find(code);
    if (Agg* a = rolled.find(code)) {
        if (a->name.empty() && m && !m->name.empty()) a->name = m->name;
        return *a;
    }
    Agg& a = rolled[code];
    a.name = m ? m->name : std::string();
    return a;
}

int levelOf(const std::string& code, const SubjectMetaMap& meta) {
    const SubjectMeta* m = meta.find(code);
    // The catalogue's level comes first; the level is inferred from the code only for codes the
    // catalogue lacks.
    return m ? m->level : inferSubjectLevel(code);
}

std::string nameOf(const std::string& aggName, const std::string& code, const SubjectMetaMap& meta) {
    if (!aggName.empty()) return aggName;
    const SubjectMeta* m = meta.find(code);
    return m ? m->name : std::string();
}

// Splits a net amount (debit minus credit) onto its side; exact, no tolerance.
void splitNet(double net, double& debit, double& credit) {
    // Example: a net of 120 gives debit 120 and credit 0; -50 gives 0 and 50; exactly 0 gives zero
    // on both sides.
    debit = net > 0 ? net : 0;
    credit = net < 0 ? -net : 0;
}

// The list must be non-empty; every caller returns early on empty periods before calling this.
const std::string& smallestPeriod(const std::vector<std::string>& periods) {
    return *std::min_element(periods.begin(), periods.end(),
                             [](const std::string& a, const std::string& b) { return detail::codeLess(a, b); });
}

// Example: "2024-07" gives "2024-01", the start of that month's year.
std::string januaryOf(const std::string& period) { return std::to_string(PeriodUtil::yearOf(period)) + "-01"; }

// The last month a book over `periods` reads sums of. The windows compare months as UTF-16
// text and the sums are found in byte order; the two agree on ASCII months, so only then is
// the read cut there.
std::optional<std::string> sumsBound(const std::vector<std::string>& periods) {
    std::optional<std::string> last;
    // A single non-ASCII byte in any month means no cut (nullopt). Otherwise the greatest month by
    // byte order is returned.
    for (const auto& p : periods) {
        for (char c : p)
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (!last || p > *last) last = p;
    }
    return last;
}

using voucher_internal::LiveBook;
using voucher_internal::TextId;

// One answer per distinct text of the live book (periods, codes), worked out on first use.
template <class T>
class PerText {
public:
    template <class F>
    PerText(const LiveBook& book, F f) : book_(book), f_(std::move(f)), known_(book.textCount(), 0), values_(book.textCount()) {}
    const T& operator()(TextId id) {
        const auto i = static_cast<size_t>(id);
        // The function runs at most once per id; known_ marks which slots are filled.
        if (!known_[i]) {
            values_[i] = f_(book_.text(id));
            known_[i] = 1;
        }
        return values_[i];
    }

private:
    const LiveBook& book_;
    std::function<T(std::string_view)> f_;
    std::vector<char> known_;
    std::vector<T> values_;
};

// Per-code sums gathered by slot in first-seen order, then handed over as the ordered map the
// rest of a book works on. Each code adds the same amounts in the same order as a pass over
// the listing would, so the sums are the same to the last bit.
template <class Agg>
struct SlotAggs {
    std::vector<std::string> codes;
    std::vector<Agg> aggs;
    std::vector<TextId> names;  // last non-empty line name, kNoText when none
    std::unordered_map<std::string, int> byCode;

    int slot(const std::string& code) {
        // Only a new code gets the next index, and its parallel entries are appended at the same
        // time, so codes, aggs and names stay the same length.
        auto [it, added] = byCode.try_emplace(code, static_cast<int>(codes.size()));
        if (added) {
            codes.push_back(code);
            aggs.emplace_back();
            names.push_back(voucher_internal::kNoText);
        }
        return it->second;
    }
    void name(int slot, TextId lineName, const LiveBook& book) {
        // A blank line name never clears one that was seen before.
        if (!book.text(lineName).empty()) names[static_cast<size_t>(slot)] = lineName;
    }
    // Moves the sums out, so this is called once per SlotAggs. Each code is named after its last
    // non-empty line name.
    InsertionOrderedMap<std::string, Agg> take(const LiveBook& book) {
        InsertionOrderedMap<std::string, Agg> out;
        for (size_t i = 0; i < codes.size(); ++i) {
            aggs[i].name = std::string(book.text(names[i]));
            out.insert(codes[i], std::move(aggs[i]));
        }
        return out;
    }
};

}  // namespace

// ---- profit-and-loss classification ----

bool LocalLedger::_isNonProfitLossAccount(std::string_view code, std::string_view name) {
    // Any code starting with 1 to 4 is excluded, and so is any name containing one of these
    // balance-sheet or cost-pool words.
    return codeStartsWithAny(code, {"1", "2", "3", "4"}) ||
           nameHasAny(name, {"应交税费", "个人所得税", "应付", "应收", "预付", "预收", "银行存款", "库存现金",
                              "本年利润", "利润分配", "实收资本", "资本公积", "生产成本", "制造费用", "劳务成本"});
}

bool LocalLedger::_isIncomeAccount(std::string_view code, std::string_view name) {
    // A bare name containing the income word also counts, unless it also names a cost or a fee.
    return codeStartsWithAny(code, {"5001", "5051", "5111", "5301", "6001", "6051", "6111", "6301"}) ||
           nameHasAny(name, {"主营业务收入", "其他业务收入", "营业外收入", "投资收益", "利息收入"}) ||
           (contains(name, "收入") && !contains(name, "成本") && !contains(name, "费用"));
}

bool LocalLedger::_isExpenseAccount(std::string_view code, std::string_view name) {
    // The last clause matches broadly, so any name holding a cost, fee or spending word is an
    // expense.
    return codeStartsWithAny(code, {"540", "560", "5711", "5801", "640", "660", "6711", "6801"}) ||
           nameHasAny(name, {"主营业务成本", "其他业务成本", "税金及附加", "销售费用", "管理费用", "财务费用",
                              "营业外支出", "所得税费用"}) ||
           (contains(name, "所得税") && !nameHasAny(name, {"个人", "应交", "应付"})) ||
           nameHasAny(name, {"费用", "成本", "支出"});
}

PlKind LocalLedger::_plKind(std::string_view rawCode, std::string_view rawName, int64_t classType) {
    const std::string code = trim(rawCode);
    const std::string name = trim(rawName);
    if (code.empty() && name.empty()) return PlKind::other;
    // Class types 1 to 4 are never profit or loss, whatever the code or name; type 5 forces
    // expense only after the non-profit-and-loss and income tests.
    if (classType >= 1 && classType <= 4) return PlKind::other;
    // The non-profit-and-loss words win over an income code: 5001 生产成本 is not revenue.
    if (_isNonProfitLossAccount(code, name)) return PlKind::other;
    if (_isIncomeAccount(code, name)) return PlKind::income;
    if (_isExpenseAccount(code, name) || classType == 5) return PlKind::expense;
    // Fallback: a code in the 5 or 6 range that no test caught is an expense. Example: "5999" with
    // a plain name ends here.
    if (codeStartsWithAny(code, {"5", "6"})) return PlKind::expense;
    return PlKind::other;
}

// ---- stored opening balances ----

std::vector<ApplicableOpeningBalance> LocalLedger::_openingBalancesApplicable(const std::string& firstPeriod,
                                                                              const std::string& taxId) {
    std::vector<ApplicableOpeningBalance> out;
    const std::string tax = trim(taxId);
    // A blank tax id gets no stored balances.
    if (tax.empty()) return out;
    try {
        auto st = db().prepare(
            "SELECT class_id, class_name, debit, credit FROM local_opening_balances "
            "WHERE tax_id = ? AND as_of_period <= ? ORDER BY as_of_period DESC, id ASC");
        st.bindAll(tax, firstPeriod);
        std::unordered_set<std::string> taken;
        while (st.step()) {
            std::string code = trim(st.text(0));
            // Blank codes are skipped, and so are codes already taken, so each code contributes at
            // most one row.
            if (code.empty() || !taken.insert(code).second) continue;
            out.push_back({std::move(code), st.text(1), st.real(3), st.real(2)});
        }
    } catch (...) {
        out.clear();  // the books then run without stored balances
    }
    return out;
}

// ---- subject balance sheet ----

std::vector<SubjectBalanceRow> LocalLedger::_buildSubjectBalanceSheet(const std::vector<std::string>& periods,
                                                                const std::string& taxId) {
    if (periods.empty()) return {};
    const std::unordered_set<std::string> requested(periods.begin(), periods.end());
    const std::string first = smallestPeriod(periods);

    // Sums are read only up to the last requested month when that bound is usable.
    const voucher_internal::SumsBook sums = voucher_internal::readSums(db(), taxId, sumsBound(periods));
    const LiveBook& book = sums.texts;
    // 0: skipped, 1: before the first month, 2: a requested month.
    PerText<int> window(book, [&](std::string_view p) {
        // A month before the first counts as opening. A later month counts only if it was
        // requested, so unrequested gaps are skipped.
        return detail::codeLess(p, first) ? 1 : requested.count(std::string(p)) ? 2 : 0;
    });
    SlotAggs<BalanceAgg> slots;
    // Keyed by the code's text id, so each distinct code text is hashed into slots only once.
    std::vector<int> slotOfCode(book.textCount(), -1);
    for (const auto* g : voucher_internal::listedGroups(sums, false)) {
        const int w = window(g->period);
        if (!w) continue;
        int& slot = slotOfCode[static_cast<size_t>(g->code)];
        if (slot < 0) slot = slots.slot(std::string(book.text(g->code)));
        slots.name(slot, g->name, book);
        BalanceAgg& a = slots.aggs[static_cast<size_t>(slot)];
        // Window 1 feeds the opening sums; window 2 feeds the period movement.
        if (w == 1) {
            a.openingDebit += g->debit;
            a.openingCredit += g->credit;
        } else {
            a.periodDebit += g->debit;
            a.periodCredit += g->credit;
        }
    }
    InsertionOrderedMap<std::string, BalanceAgg> aggs = slots.take(book);
    // Stored opening balances are added after the line sums. A code with no lines gets a new entry
    // at the end of the order.
    for (const auto& ob : _openingBalancesApplicable(first, taxId)) {
        BalanceAgg& a = aggregateFor(aggs, ob.classId, ob.className);
        a.openingDebit += ob.debit;
        a.openingCredit += ob.credit;
    }

    const SubjectMetaMap meta = _subjectMetaMap(taxId);
    const detail::AncestorFinder finder(meta);
    // Iterating the unrolled aggs, not rolled, keeps ancestor totals from being carried further up
    // a second time. Example: 100201 with ancestor 1002 adds its sums to 1002 exactly once.
    InsertionOrderedMap<std::string, BalanceAgg> rolled = aggs;
    // Only the unrolled sums go up, so each line reaches each ancestor once.
    for (const auto& [code, a] : aggs) {
        for (const auto& parent : finder.ancestors(code)) {
            BalanceAgg& r = ancestorFor(rolled, parent, meta);
            r.openingDebit += a.openingDebit;
            r.openingCredit += a.openingCredit;
            r.periodDebit += a.periodDebit;
            r.periodCredit += a.periodCredit;
        }
    }

    std::vector<SubjectBalanceRow> rows;
    rows.reserve(rolled.size());
    for (const auto& [code, a] : rolled) {
        SubjectBalanceRow r;
        r.classId = code;
        r.className = nameOf(a.name, code, meta);
        r.level = levelOf(code, meta);
        // True only when the trimmed code has a catalogue entry.
        r.inCatalogue = meta.find(trim(code)) != nullptr;
        splitNet(a.openingDebit - a.openingCredit, r.openingDebit, r.openingCredit);
        r.periodDebit = a.periodDebit;
        r.periodCredit = a.periodCredit;
        // Ending balance = (opening debit + period debit) − (opening credit + period credit),
        // netted onto one side.
        splitNet((a.openingDebit + a.periodDebit) - (a.openingCredit + a.periodCredit), r.endingDebit, r.endingCredit);
        rows.push_back(std::move(r));
    }
    // A stable sort, so codes that codeLess treats as equal keep their first-seen order.
    std::stable_sort(rows.begin(), rows.end(), [](const SubjectBalanceRow& x, const SubjectBalanceRow& y) {
        return detail::codeLess(x.classId, y.classId);
    });
    return rows;
}

// ---- general ledger ----

std::vector<GeneralLedgerRow> LocalLedger::_buildGeneralLedgerSheet(const std::vector<std::string>& periods,
                                                              const std::string& taxId) {
    if (periods.empty()) return {};
    // A month asked for twice is listed once: repeating it would count its movement twice.
    std::vector<std::string> months = periods;
    std::stable_sort(months.begin(), months.end(),
                     [](const std::string& a, const std::string& b) { return detail::codeLess(a, b); });
    // std::unique drops exact duplicates, which end up adjacent after the sort.
    months.erase(std::unique(months.begin(), months.end()), months.end());
    const std::unordered_set<std::string> requested(months.begin(), months.end());
    const std::string& first = months.front();
    // Lines from this January up to the first month feed both the opening and the year-to-date
    // sums.
    const std::string yearStart = januaryOf(first);

    const voucher_internal::SumsBook sums = voucher_internal::readSums(db(), taxId, sumsBound(months));
    const LiveBook& book = sums.texts;
    const SubjectMetaMap meta = _subjectMetaMap(taxId);

    // 0: skipped, 1: before the first month, 3: before it and in its year, 4: a requested month.
    PerText<int> window(book, [&](std::string_view p) {
        // Values 1 and 3 both have bit 1 set, so w & 1 below means "before the first month".
        if (detail::codeLess(p, first)) return detail::codeLess(p, yearStart) ? 1 : 3;
        return requested.count(std::string(p)) ? 4 : 0;
    });
    SlotAggs<GlSubjectAgg> slots;
    std::vector<std::vector<std::pair<TextId, GlMonthAgg>>> monthsOf;  // per slot, first-seen order
    // -1 means not seen yet. A blank code is cached as kNoCode, so each blank code text is trimmed
    // only once and its lines are then skipped.
    constexpr int kNoCode = -2;  // a blank code
    std::vector<int> slotOfCode(book.textCount(), -1);
    for (const auto* g : voucher_internal::listedGroups(sums, false)) {
        const int w = window(g->period);
        if (!w) continue;
        int& slot = slotOfCode[static_cast<size_t>(g->code)];
        if (slot == -1) {
            const std::string code = trim(book.text(g->code));
            slot = code.empty() ? kNoCode : slots.slot(code);
            // Keeps monthsOf indexed in step with slots whenever a new slot appears.
            if (slot >= 0 && monthsOf.size() < slots.codes.size()) monthsOf.resize(slots.codes.size());
        }
        if (slot == kNoCode) continue;
        slots.name(slot, g->name, book);
        GlSubjectAgg& a = slots.aggs[static_cast<size_t>(slot)];
        if (w & 1) {
            a.openingDebit += g->debit;
            a.openingCredit += g->credit;
            if (w == 3) {
                a.ytdDebitBefore += g->debit;
                a.ytdCreditBefore += g->credit;
            }
        } else {
            auto& ms = monthsOf[static_cast<size_t>(slot)];
            // Searched from the back, since lines of the same month tend to arrive together.
            auto it = std::find_if(ms.rbegin(), ms.rend(), [&](const auto& m) { return m.first == g->period; });
            GlMonthAgg& m = it != ms.rend() ? it->second : ms.emplace_back(g->period, GlMonthAgg{}).second;
            m.debit += g->debit;
            m.credit += g->credit;
        }
    }
    for (size_t i = 0; i < monthsOf.size(); ++i)
        for (const auto& [period, m] : monthsOf[i]) slots.aggs[i].months[std::string(book.text(period))] = m;
    InsertionOrderedMap<std::string, GlSubjectAgg> aggs = slots.take(book);
    for (const auto& ob : _openingBalancesApplicable(first, taxId)) {
        GlSubjectAgg& a = aggregateFor(aggs, ob.classId, ob.className);
        a.openingDebit += ob.debit;
        a.openingCredit += ob.credit;
    }

    const detail::AncestorFinder finder(meta);
    InsertionOrderedMap<std::string, GlSubjectAgg> rolled = aggs;  // deep copy, months included
    for (const auto& [code, a] : aggs) {
        for (const auto& parent : finder.ancestors(code)) {
            GlSubjectAgg& r = ancestorFor(rolled, parent, meta);
            r.openingDebit += a.openingDebit;
            r.openingCredit += a.openingCredit;
            r.ytdDebitBefore += a.ytdDebitBefore;
            r.ytdCreditBefore += a.ytdCreditBefore;
            for (const auto& [month, m] : a.months) {
                // Creates the month in the ancestor when it is missing.
                GlMonthAgg& rm = r.months[month];
                rm.debit += m.debit;
                rm.credit += m.credit;
            }
        }
    }

    // Pointers are sorted so the aggregates with their month maps are not copied.
    std::vector<const std::pair<std::string, GlSubjectAgg>*> ordered;
    ordered.reserve(rolled.size());
    for (const auto& item : rolled) ordered.push_back(&item);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* x, const auto* y) { return detail::codeLess(x->first, y->first); });

    std::vector<int> yearOfMonth;
    yearOfMonth.reserve(months.size());
    for (const auto& m : months) yearOfMonth.push_back(PeriodUtil::toDate(m).year);

    std::vector<GeneralLedgerRow> rows;
    // One opening row plus a period row and a year row per month.
    rows.reserve(ordered.size() * (1 + 2 * months.size()));
    for (const auto* item : ordered) {
        const std::string& code = item->first;
        const GlSubjectAgg& a = item->second;
        GeneralLedgerRow base;
        base.classId = code;
        base.className = nameOf(a.name, code, meta);
        base.level = levelOf(code, meta);

        // The running balance starts from the net opening and carries across every month of the
        // listing.
        double balance = a.openingDebit - a.openingCredit;
        GeneralLedgerRow opening = base;
        opening.kind = GeneralLedgerRowKind::opening;
        opening.summary = "期初余额";
        opening.debit = a.openingDebit;
        opening.credit = a.openingCredit;
        opening.balance = balance;
        rows.push_back(std::move(opening));

        double ytdDebit = a.ytdDebitBefore;
        double ytdCredit = a.ytdCreditBefore;
        for (size_t i = 0; i < months.size(); ++i) {
            // Year-to-date sums restart when the year changes. Example: months 2023-12 and 2024-01
            // give a January year total of January's movement alone; ytdBefore applies only to the
            // first month's year.
            if (i > 0 && yearOfMonth[i] != yearOfMonth[i - 1]) ytdDebit = ytdCredit = 0;
            // A month with no lines for this code still gets rows, with zero movement.
            const GlMonthAgg* m = a.months.find(months[i]);
            const double d = m ? m->debit : 0;
            const double c = m ? m->credit : 0;
            balance = balance + d - c;
            GeneralLedgerRow total = base;
            total.kind = GeneralLedgerRowKind::periodTotal;
            total.summary = "本期合计";
            total.debit = d;
            total.credit = c;
            total.balance = balance;
            total.period = months[i];
            rows.push_back(std::move(total));
            ytdDebit += d;
            ytdCredit += c;
            GeneralLedgerRow ytd = base;
            ytd.kind = GeneralLedgerRowKind::yearTotal;
            ytd.summary = "本年合计";
            ytd.debit = ytdDebit;
            ytd.credit = ytdCredit;
            ytd.balance = balance;
            ytd.period = months[i];
            rows.push_back(std::move(ytd));
        }
    }
    return rows;
}

// ---- detail ledger ----

std::vector<DetailLedgerRow> LocalLedger::_buildDetailLedger(const std::string& classId,
                                                       const std::vector<std::string>& periods,
                                                       const std::string& taxId) {
    const std::string code = trim(classId);
    // A blank code or an empty month list gives no rows at all.
    if (periods.empty() || code.empty()) return {};
    const std::unordered_set<std::string> requested(periods.begin(), periods.end());
    const std::string first = smallestPeriod(periods);
    const std::string last = *std::max_element(
        periods.begin(), periods.end(), [](const std::string& a, const std::string& b) { return detail::codeLess(a, b); });
    const std::string yearStart = januaryOf(first);
    auto matches = [&](std::string_view raw) {
        const std::string c = trim(raw);
        // A prefix match, so the book takes in sub-subjects. Example: code "1002" matches
        // "100201".
        return !c.empty() && startsWith(c, code);
    };

    struct Pair {
        const voucher_internal::BookVoucher* voucher;
        double amount;
        int64_t lineNo;
        TextId code;    // the line's, copied while it is at hand
        TextId resume;
        bool isDebit;
        uint32_t dateRank;
        uint32_t periodRank;
        uint32_t listed;  // the voucher's listing position
        uint32_t at;      // the line's place in its voucher
    };
    // Only the requested months' lines are read here; earlier months come from the sums further
    // down.
    std::vector<std::string> shown(requested.begin(), requested.end());
    const LiveBook book = voucher_internal::readLiveBook(
        db(), taxId, shown, LiveBook::kVoucherResume | LiveBook::kVoucherHead, matches, code);
    PerText<char> codeMatches(book, [&](std::string_view c) { return matches(c) ? 1 : 0; });
    // Bit 1: before the first month; bit 4: a requested month.
    PerText<int> window(book, [&](std::string_view p) {
        // Bit 1 means before the first month; bit 4 means requested. The loop below keeps only
        // vouchers with bit 4 and without bit 1.
        return (detail::codeLess(p, first) ? 1 : 0) | (requested.count(std::string(p)) ? 4 : 0);
    });
    // Dates and periods are few distinct texts: rank them once so the ordering compares integers.
    std::vector<uint32_t> rankOf(book.textCount() + 1, 0);
    {
        std::vector<char> seen(book.textCount() + 1, 0);
        std::vector<TextId> ids;
        for (const auto& v : book.vouchers)
            for (TextId id : {v.dateRecord, v.period})
                if (!seen[static_cast<size_t>(id + 1)]) {
                    seen[static_cast<size_t>(id + 1)] = 1;
                    ids.push_back(id);
                }
        std::sort(ids.begin(), ids.end(),
                  [&](TextId a, TextId b) { return detail::codeLess(book.text(a), book.text(b)); });
        uint32_t rank = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            // Equal texts share a rank. Example: dates "2024-03-02", "2024-03-02", "2024-03-05"
            // rank 0, 0, 1.
            if (i > 0 && book.text(ids[i - 1]) != book.text(ids[i])) ++rank;
            rankOf[static_cast<size_t>(ids[i] + 1)] = rank;
        }
    }
    double openingDebit = 0, openingCredit = 0, ytdDebit = 0, ytdCredit = 0;
    std::vector<Pair> pairs;
    // Vouchers from the end of the listing: numbers then come in rising order, which is mostly
    // the book's order already.
    for (size_t k = book.vouchers.size(); k-- > 0;) {
        const auto& v = book.vouchers[k];
        const int w = window(v.period);
        if ((w & 1) || !(w & 4)) continue;
        const auto lines = book.linesOf(v);
        for (uint32_t i = 0; i < lines.size(); ++i) {
            const auto& e = lines[i];
            if (!codeMatches(e.code)) continue;
            // Side 0 is debit; every other side is taken as credit.
            pairs.push_back({&v, e.amount, e.lineNo, e.code, e.resume, e.side == 0, rankOf[static_cast<size_t>(v.dateRecord + 1)],
                             rankOf[static_cast<size_t>(v.period + 1)], static_cast<uint32_t>(k), i});
        }
    }
    // The months before the first come from the sums.
    const voucher_internal::SumsBook sums = voucher_internal::readSums(db(), taxId, sumsBound(periods));
    PerText<char> sumCodeMatches(sums.texts, [&](std::string_view c) { return matches(c) ? 1 : 0; });
    PerText<int> before(sums.texts, [&](std::string_view p) {
        // 0 means from the first month on (not opening); 1 means before its year's January; 2
        // means inside its year, so it also feeds the year-to-date sums.
        return !detail::codeLess(p, first) ? 0 : detail::codeLess(p, yearStart) ? 1 : 2;
    });
    for (const auto& g : sums.groups) {
        const int b = before(g.period);
        if (!b || !sumCodeMatches(g.code)) continue;
        openingDebit += g.debit;
        openingCredit += g.credit;
        if (b == 2) {
            ytdDebit += g.debit;
            ytdCredit += g.credit;
        }
    }
    for (const auto& ob : _openingBalancesApplicable(first, taxId)) {
        // Stored balances use the same prefix match as the lines, so a sub-subject's balance
        // counts toward the parent.
        if (!matches(ob.classId)) continue;
        openingDebit += ob.debit;
        openingCredit += ob.credit;
    }

    // Date, period, number and line number; equal ones stay in listing order.
    auto pairLess = [](const Pair& x, const Pair& y) {
        if (x.dateRank != y.dateRank) return x.dateRank < y.dateRank;
        if (x.periodRank != y.periodRank) return x.periodRank < y.periodRank;
        if (x.voucher->voucherNo != y.voucher->voucherNo) return x.voucher->voucherNo < y.voucher->voucherNo;
        if (x.lineNo != y.lineNo) return x.lineNo < y.lineNo;
        if (x.listed != y.listed) return x.listed < y.listed;
        return x.at < y.at;
    };
    // The check skips the sort when the reverse walk has already produced book order.
    if (!std::is_sorted(pairs.begin(), pairs.end(), pairLess)) std::sort(pairs.begin(), pairs.end(), pairLess);

    std::vector<DetailLedgerRow> rows;
    // One opening row plus at least one pair of month totals.
    rows.reserve(pairs.size() + 3);
    double balance = openingDebit - openingCredit;
    double monthDebit = 0, monthCredit = 0;
    {
        DetailLedgerRow r;
        r.kind = DetailLedgerRowKind::opening;
        r.summary = "期初余额";
        r.debit = openingDebit;
        r.credit = openingCredit;
        r.balance = balance;
        rows.push_back(std::move(r));
    }
    // Resets only the month sums; the year-to-date sums are reset by the caller when the year
    // changes.
    auto flushMonthTotals = [&](const std::string& month) {
        DetailLedgerRow total;
        total.kind = DetailLedgerRowKind::periodTotal;
        total.summary = "本期合计";
        total.debit = monthDebit;
        total.credit = monthCredit;
        total.balance = balance;
        total.period = month;
        rows.push_back(std::move(total));
        DetailLedgerRow ytd;
        ytd.kind = DetailLedgerRowKind::yearTotal;
        ytd.summary = "本年合计";
        ytd.debit = ytdDebit;
        ytd.credit = ytdCredit;
        ytd.balance = balance;
        ytd.period = month;
        rows.push_back(std::move(ytd));
        monthDebit = monthCredit = 0;
    };

    // Points into previousMonth, a copy, because month is overwritten on each pass.
    const std::string* previous = nullptr;
    std::string month;
    std::string previousMonth;
    for (const auto& p : pairs) {
        month = book.text(p.voucher->period);
        if (previous && month != *previous) {
            flushMonthTotals(*previous);
            // The reset comes after the flush, so the closing month's year total keeps the old
            // year's sums.
            if (PeriodUtil::toDate(month).year != PeriodUtil::toDate(*previous).year) ytdDebit = ytdCredit = 0;
        }
        // Any non-zero side is credit, as in the other books, so the balances agree.
        const bool isDebit = p.isDebit;
        const double debit = isDebit ? p.amount : 0;
        const double credit = isDebit ? 0 : p.amount;
        balance += debit - credit;
        monthDebit += debit;
        monthCredit += credit;
        ytdDebit += debit;
        ytdCredit += credit;

        DetailLedgerRow& r = rows.emplace_back();
        r.kind = DetailLedgerRowKind::entry;
        r.dateRecord = book.text(p.voucher->dateRecord);
        const std::string_view word = book.text(p.voucher->voucherWord);
        // 24 bytes hold any int64 in decimal, sign included.
        char number[24];
        const auto written = std::to_chars(number, number + sizeof number, p.voucher->voucherNo);
        r.voucherNo.reserve(word.size() + 1 + static_cast<size_t>(written.ptr - number));
        r.voucherNo.append(word).append(1, '-').append(number, written.ptr);
        // The summary written once into its own room: "[code] " first for a sub-subject's line.
        const std::string_view lineResume = book.text(p.resume);
        const std::string_view resume = isBlank(lineResume) ? book.text(p.voucher->resume) : lineResume;
        const std::string_view lineCode = book.text(p.code);
        // Example: ledger code 1002 and a line on 100201 with summary "fee" give "[100201] fee". A
        // blank line summary falls back to the voucher's summary.
        if (lineCode != code) {
            r.summary.reserve(lineCode.size() + 3 + resume.size());
            r.summary.append(1, '[').append(lineCode).append("] ").append(resume);
        } else {
            r.summary = resume;
        }
        r.debit = debit;
        r.credit = credit;
        r.balance = balance;
        r.voucherId = p.voucher->id;
        r.period = month;
        previousMonth = month;
        previous = &previousMonth;
    }
    // With no entries, totals are still written for the last requested month: zero movement, the
    // opening balance and the year-to-date sums carried from the opening.
    flushMonthTotals(previous ? *previous : last);
    return rows;
}

}  // namespace tavrino
