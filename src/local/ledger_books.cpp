// Profit-and-loss classification, leaf subjects, and the account books: subject balance sheet,
// general ledger and detail ledger. Each book is one pass over the live vouchers, in listing order.
#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "local/ledger_subjects_internal.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/ordered_map.h"
#include "util/text.h"

namespace tavrino {

namespace {

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes)
        if (startsWith(s, p)) return true;
    return false;
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (contains(s, w)) return true;
    return false;
}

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
    return m ? m->level : inferSubjectLevel(code);
}

std::string nameOf(const std::string& aggName, const std::string& code, const SubjectMetaMap& meta) {
    if (!aggName.empty()) return aggName;
    const SubjectMeta* m = meta.find(code);
    return m ? m->name : std::string();
}

// Splits a net amount (debit minus credit) onto its side; exact, no tolerance.
void splitNet(double net, double& debit, double& credit) {
    debit = net > 0 ? net : 0;
    credit = net < 0 ? -net : 0;
}

const std::string& smallestPeriod(const std::vector<std::string>& periods) {
    return *std::min_element(periods.begin(), periods.end(),
                             [](const std::string& a, const std::string& b) { return detail::codeLess(a, b); });
}

std::string januaryOf(const std::string& period) { return std::to_string(PeriodUtil::yearOf(period)) + "-01"; }

}  // namespace

// ---- profit-and-loss classification ----

bool LocalLedger::_isNonProfitLossAccount(std::string_view code, std::string_view name) {
    return startsWithAny(code, {"1", "2", "3", "4"}) ||
           containsAny(name, {"应交税费", "个人所得税", "应付", "应收", "预付", "预收", "银行存款", "库存现金",
                              "本年利润", "利润分配", "实收资本", "资本公积", "生产成本", "制造费用", "劳务成本"});
}

bool LocalLedger::_isIncomeAccount(std::string_view code, std::string_view name) {
    return startsWithAny(code, {"5001", "5051", "5111", "5301", "6001", "6051", "6111", "6301"}) ||
           containsAny(name, {"主营业务收入", "其他业务收入", "营业外收入", "投资收益", "利息收入"}) ||
           (contains(name, "收入") && !contains(name, "成本") && !contains(name, "费用"));
}

bool LocalLedger::_isExpenseAccount(std::string_view code, std::string_view name) {
    return startsWithAny(code, {"540", "560", "5711", "5801", "640", "660", "6711", "6801"}) ||
           containsAny(name, {"主营业务成本", "其他业务成本", "税金及附加", "销售费用", "管理费用", "财务费用",
                              "营业外支出", "所得税费用"}) ||
           (contains(name, "所得税") && !containsAny(name, {"个人", "应交", "应付"})) ||
           containsAny(name, {"费用", "成本", "支出"});
}

PlKind LocalLedger::_plKind(std::string_view rawCode, std::string_view rawName, int64_t classType) {
    const std::string code = trim(rawCode);
    const std::string name = trim(rawName);
    if (code.empty() && name.empty()) return PlKind::other;
    if (classType >= 1 && classType <= 4) return PlKind::other;
    // The non-profit-and-loss words win over an income code: 5001 生产成本 is not revenue.
    if (_isNonProfitLossAccount(code, name)) return PlKind::other;
    if (_isIncomeAccount(code, name)) return PlKind::income;
    if (_isExpenseAccount(code, name) || classType == 5) return PlKind::expense;
    if (startsWithAny(code, {"5", "6"})) return PlKind::expense;
    return PlKind::other;
}

std::vector<std::string> LocalLedger::_leafBalanceClassIds(const std::vector<SubjectBalanceRow>& rows) {
    std::vector<std::string> codes;
    {
        std::unordered_set<std::string_view> seen;
        for (const auto& r : rows)
            if (!r.classId.empty() && seen.insert(r.classId).second) codes.push_back(r.classId);
    }
    // In byte order every code beginning with c follows c directly, so c is a leaf exactly when
    // the next distinct code does not begin with it.
    std::vector<std::string_view> sorted(codes.begin(), codes.end());
    std::sort(sorted.begin(), sorted.end());
    std::unordered_set<std::string_view> parents;
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
        if (startsWith(sorted[i + 1], sorted[i])) parents.insert(sorted[i]);
    std::vector<std::string> out;
    for (auto& c : codes)
        if (!parents.count(c)) out.push_back(c);
    return out;
}


// ---- stored opening balances ----

std::vector<ApplicableOpeningBalance> LocalLedger::_openingBalancesApplicable(const std::string& firstPeriod,
                                                                              const std::string& taxId) {
    std::vector<ApplicableOpeningBalance> out;
    const std::string tax = trim(taxId);
    if (tax.empty()) return out;
    try {
        auto st = db().prepare(
            "SELECT class_id, class_name, debit, credit FROM local_opening_balances "
            "WHERE tax_id = ? AND as_of_period <= ? ORDER BY as_of_period DESC, id ASC");
        st.bindAll(tax, firstPeriod);
        std::unordered_set<std::string> taken;
        while (st.step()) {
            std::string code = trim(st.text(0));
            if (code.empty() || !taken.insert(code).second) continue;
            out.push_back({std::move(code), st.text(1), st.real(3), st.real(2)});
        }
    } catch (...) {
        out.clear();  // the books then run without stored balances
    }
    return out;
}

// ---- subject balance sheet ----

std::vector<SubjectBalanceRow> LocalLedger::subjectBalanceSheet(const std::vector<std::string>& periods,
                                                                const std::string& taxId) {
    if (periods.empty()) return {};
    const std::unordered_set<std::string> requested(periods.begin(), periods.end());
    const std::string first = smallestPeriod(periods);

    const std::vector<LocalVoucher> vouchers = listVouchers(taxId);
    InsertionOrderedMap<std::string, BalanceAgg> aggs;
    for (const auto& v : vouchers) {
        const bool opening = detail::codeLess(v.period, first);
        if (!opening && !requested.count(v.period)) continue;
        for (const auto& e : v.entries) {
            const double amount = parseAmount(e.amount);
            BalanceAgg& a = aggregateFor(aggs, e.class_id, e.class_name);
            const bool debit = e.class_side == 0;
            if (opening) (debit ? a.openingDebit : a.openingCredit) += amount;
            else (debit ? a.periodDebit : a.periodCredit) += amount;
        }
    }
    for (const auto& ob : _openingBalancesApplicable(first, taxId)) {
        BalanceAgg& a = aggregateFor(aggs, ob.classId, ob.className);
        a.openingDebit += ob.debit;
        a.openingCredit += ob.credit;
    }

    const SubjectMetaMap meta = _subjectMetaMap(taxId);
    const detail::AncestorFinder finder(meta);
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
        splitNet(a.openingDebit - a.openingCredit, r.openingDebit, r.openingCredit);
        r.periodDebit = a.periodDebit;
        r.periodCredit = a.periodCredit;
        splitNet((a.openingDebit + a.periodDebit) - (a.openingCredit + a.periodCredit), r.endingDebit, r.endingCredit);
        rows.push_back(std::move(r));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const SubjectBalanceRow& x, const SubjectBalanceRow& y) {
        return detail::codeLess(x.classId, y.classId);
    });
    return rows;
}

// ---- general ledger ----

std::vector<GeneralLedgerRow> LocalLedger::generalLedgerSheet(const std::vector<std::string>& periods,
                                                              const std::string& taxId) {
    if (periods.empty()) return {};
    // A month asked for twice is listed once: repeating it would count its movement twice.
    std::vector<std::string> months = periods;
    std::stable_sort(months.begin(), months.end(),
                     [](const std::string& a, const std::string& b) { return detail::codeLess(a, b); });
    months.erase(std::unique(months.begin(), months.end()), months.end());
    const std::unordered_set<std::string> requested(months.begin(), months.end());
    const std::string& first = months.front();
    const std::string yearStart = januaryOf(first);

    const std::vector<LocalVoucher> vouchers = listVouchers(taxId);
    const SubjectMetaMap meta = _subjectMetaMap(taxId);

    InsertionOrderedMap<std::string, GlSubjectAgg> aggs;
    for (const auto& v : vouchers) {
        const bool before = detail::codeLess(v.period, first);
        const bool inYear = before && !detail::codeLess(v.period, yearStart);
        if (!before && !requested.count(v.period)) continue;
        for (const auto& e : v.entries) {
            const std::string code = trim(e.class_id);
            if (code.empty()) continue;
            const double amount = parseAmount(e.amount);
            GlSubjectAgg& a = aggregateFor(aggs, code, e.class_name);
            const bool debit = e.class_side == 0;
            if (before) {
                (debit ? a.openingDebit : a.openingCredit) += amount;
                if (inYear) (debit ? a.ytdDebitBefore : a.ytdCreditBefore) += amount;
            } else {
                GlMonthAgg& m = a.months[v.period];
                (debit ? m.debit : m.credit) += amount;
            }
        }
    }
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
                GlMonthAgg& rm = r.months[month];
                rm.debit += m.debit;
                rm.credit += m.credit;
            }
        }
    }

    std::vector<const std::pair<std::string, GlSubjectAgg>*> ordered;
    ordered.reserve(rolled.size());
    for (const auto& item : rolled) ordered.push_back(&item);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* x, const auto* y) { return detail::codeLess(x->first, y->first); });

    std::vector<int> yearOfMonth;
    yearOfMonth.reserve(months.size());
    for (const auto& m : months) yearOfMonth.push_back(PeriodUtil::toDate(m).year);

    std::vector<GeneralLedgerRow> rows;
    rows.reserve(ordered.size() * (1 + 2 * months.size()));
    for (const auto* item : ordered) {
        const std::string& code = item->first;
        const GlSubjectAgg& a = item->second;
        GeneralLedgerRow base;
        base.classId = code;
        base.className = nameOf(a.name, code, meta);
        base.level = levelOf(code, meta);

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
            if (i > 0 && yearOfMonth[i] != yearOfMonth[i - 1]) ytdDebit = ytdCredit = 0;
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

std::vector<DetailLedgerRow> LocalLedger::detailLedger(const std::string& classId,
                                                       const std::vector<std::string>& periods,
                                                       const std::string& taxId) {
    const std::string code = trim(classId);
    if (periods.empty() || code.empty()) return {};
    const std::unordered_set<std::string> requested(periods.begin(), periods.end());
    const std::string first = smallestPeriod(periods);
    const std::string last = *std::max_element(
        periods.begin(), periods.end(), [](const std::string& a, const std::string& b) { return detail::codeLess(a, b); });
    const std::string yearStart = januaryOf(first);
    auto matches = [&](std::string_view raw) {
        const std::string c = trim(raw);
        return !c.empty() && startsWith(c, code);
    };

    struct Pair {
        const LocalVoucher* voucher;
        const LocalVoucherEntry* line;
        double amount;
    };
    const std::vector<LocalVoucher> vouchers = listVouchers(taxId);
    double openingDebit = 0, openingCredit = 0, ytdDebit = 0, ytdCredit = 0;
    std::vector<Pair> pairs;
    for (const auto& v : vouchers) {
        const bool before = detail::codeLess(v.period, first);
        const bool inYear = before && !detail::codeLess(v.period, yearStart);
        const bool inRange = requested.count(v.period) != 0;
        if (!before && !inRange) continue;
        for (const auto& e : v.entries) {
            if (!matches(e.class_id)) continue;
            const double amount = parseAmount(e.amount);
            if (before) {
                const bool debit = e.class_side == 0;
                (debit ? openingDebit : openingCredit) += amount;
                if (inYear) (debit ? ytdDebit : ytdCredit) += amount;
            } else {
                pairs.push_back({&v, &e, amount});
            }
        }
    }
    for (const auto& ob : _openingBalancesApplicable(first, taxId)) {
        if (!matches(ob.classId)) continue;
        openingDebit += ob.debit;
        openingCredit += ob.credit;
    }

    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        if (x.voucher->date_record != y.voucher->date_record)
            return detail::codeLess(x.voucher->date_record, y.voucher->date_record);
        if (x.voucher->period != y.voucher->period) return detail::codeLess(x.voucher->period, y.voucher->period);
        if (x.voucher->voucher_no != y.voucher->voucher_no) return x.voucher->voucher_no < y.voucher->voucher_no;
        return x.line->line_no < y.line->line_no;
    });

    std::vector<DetailLedgerRow> rows;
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

    const std::string* previous = nullptr;
    for (const auto& p : pairs) {
        const std::string& month = p.voucher->period;
        if (previous && month != *previous) {
            flushMonthTotals(*previous);
            if (PeriodUtil::toDate(month).year != PeriodUtil::toDate(*previous).year) ytdDebit = ytdCredit = 0;
        }
        // Any non-zero side is credit, as in the other books, so the balances agree.
        const bool isDebit = p.line->class_side == 0;
        const double debit = isDebit ? p.amount : 0;
        const double credit = isDebit ? 0 : p.amount;
        balance += debit - credit;
        monthDebit += debit;
        monthCredit += credit;
        ytdDebit += debit;
        ytdCredit += credit;

        std::string summary = isBlank(p.line->resume) ? p.voucher->resume : p.line->resume;
        if (p.line->class_id != code) summary = "[" + p.line->class_id + "] " + summary;
        DetailLedgerRow r;
        r.kind = DetailLedgerRowKind::entry;
        r.dateRecord = p.voucher->date_record;
        r.voucherNo = p.voucher->voucher_word + "-" + std::to_string(p.voucher->voucher_no);
        r.summary = std::move(summary);
        r.debit = debit;
        r.credit = credit;
        r.balance = balance;
        r.voucherId = p.voucher->id;
        r.period = month;
        rows.push_back(std::move(r));
        previous = &month;
    }
    flushMonthTotals(previous ? *previous : last);
    return rows;
}

}  // namespace tavrino
