// Correctness gate of the benchmarks, for one company of the generated books (by default the
// middle one of a many-company file) over a whole year and over a range that crosses a year end:
// - per subject (leaves and their first-level parents), the opening, period debit, period credit
//   and ending columns of our subject balance sheet against `ledger`, `hledger` and a plain SQL
//   sum of the lines;
// - every row of our general ledger (opening, month and year-to-date rows, running balance)
//   against the plain SQL sum;
// - the three statements (month and year) against the plain SQL sum where a line is one plain
//   group of subjects in these books, and against each other where they must agree.
// Everything within 0.005. Exits 1 on any difference or when a tool is missing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench_books.h"
#include "local/ledger_line_sums.h"
#include "local/sqlite.h"
#include "util/period_util.h"

namespace fs = std::filesystem;
using namespace tavrino;

namespace {

constexpr double kTolerance = 0.005;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (rc != 0) throw std::runtime_error("failed (" + std::to_string(rc) + "): " + command);
    return out;
}

double number(const std::string& s) {
    std::string clean;
    for (char c : s)
        if (c != ',' && c != '"' && c != ' ') clean += c;
    return clean.empty() ? 0.0 : std::stod(clean);
}

// "1002:1002001" -> "1002001"; accounts without a leaf part are left out.
std::string leafOf(const std::string& account) {
    const auto colon = account.rfind(':');
    return colon == std::string::npos ? std::string() : account.substr(colon + 1);
}

using Amounts = std::map<std::string, double>;  // per code

// Leaf amounts plus their sums under each four-digit parent.
Amounts withParents(const Amounts& leaves) {
    Amounts out = leaves;
    for (const auto& [code, v] : leaves)
        if (code.size() > 4) out[code.substr(0, 4)] += v;
    return out;
}

double at(const Amounts& m, const std::string& code) {
    const auto it = m.find(code);
    return it == m.end() ? 0.0 : it->second;
}

// A peer tool's per-leaf balances of postings dated in [begin, end) (empty: open), limited to
// debits (+1), credits (-1) or both (0). Dates are "YYYY-MM-DD".
using Peer = std::function<Amounts(const std::string& begin, const std::string& end, int sign)>;

std::string slashed(std::string date) {
    std::replace(date.begin(), date.end(), '-', '/');
    return date;
}

Peer ledgerPeer(const std::string& journal) {
    return [journal](const std::string& begin, const std::string& end, int sign) {
        std::string cmd = "ledger -f '" + journal + "' bal --flat --no-total --empty";
        if (!begin.empty()) cmd += " -b " + slashed(begin);
        if (!end.empty()) cmd += " -e " + slashed(end);
        if (sign) cmd += sign > 0 ? " --limit 'amount > 0'" : " --limit 'amount < 0'";
        cmd += " --format '%(account)\\t%(quantity(display_total))\\n'";
        Amounts out;
        std::istringstream in(run(cmd));
        std::string line;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string leaf = leafOf(line.substr(0, tab));
            if (!leaf.empty()) out[leaf] += number(line.substr(tab + 1));
        }
        return out;
    };
}

Peer hledgerPeer(const std::string& journal) {
    return [journal](const std::string& begin, const std::string& end, int sign) {
        std::string cmd = "hledger -f '" + journal + "' bal --flat --no-total --empty -O csv";
        if (!begin.empty()) cmd += " -b " + begin;
        if (!end.empty()) cmd += " -e " + end;
        if (sign) cmd += sign > 0 ? " 'amt:>0'" : " 'amt:<0'";
        Amounts out;
        std::istringstream in(run(cmd));
        std::string line;
        bool header = true;
        while (std::getline(in, line)) {
            if (header) {
                header = false;
                continue;
            }
            const auto comma = line.find("\",\"");
            if (comma == std::string::npos) continue;
            const std::string leaf = leafOf(line.substr(1, comma - 1));
            if (!leaf.empty()) out[leaf] += number(line.substr(comma + 3));
        }
        return out;
    };
}

// The company's figures by plain SQL, independent of the builders: gross debit and credit of the
// live lines per code and month, and the applicable stored opening balances.
struct Gross {
    double debit = 0;
    double credit = 0;
    double net() const { return debit - credit; }
    Gross& operator+=(const Gross& o) {
        debit += o.debit;
        credit += o.credit;
        return *this;
    }
};

class Reference {
public:
    // `listed`: the months whose lines are also kept one by one (their vouchers), for the books.
    Reference(LocalLedger& ledger, const std::string& taxId, const std::set<std::string>& listed = {}) {
        auto& d = ledger.db();
        // Every live line, its amount read here (commas dropped), not by the builders' readers.
        auto lines = d.prepare(
            "SELECT e.class_id, v.period, e.class_side, e.amount, v.id "
            "FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id "
            "WHERE v.tax_id = ? AND v.voided = 0");
        lines.bind(1, taxId);
        while (lines.step()) {
            const std::string code = lines.text(0), period = lines.text(1);
            const double amount = number(lines.text(3));
            const bool debit = lines.int64(2) == 0;
            add(byMonth_[code][period], debit ? amount : 0, debit ? 0 : amount);
            if (listed.count(period)) {
                Listed& l = listed_[code][period];
                l.vouchers.push_back(lines.int64(4));
                (debit ? l.debit : l.credit) += amount;
            }
        }
        // Per code the row with the latest as-of month (the books have one, at their start).
        auto opening = d.prepare(
            "SELECT class_id, debit, credit, as_of_period FROM local_opening_balances WHERE tax_id = ? "
            "ORDER BY class_id, as_of_period DESC");
        opening.bind(1, taxId);
        std::string last;
        while (opening.step()) {
            storedRows_[opening.text(0)].push_back({opening.text(3), {opening.real(1), opening.real(2)}});
            if (opening.text(0) == last) continue;
            last = opening.text(0);
            add(opening_[last], opening.real(1), opening.real(2));
        }
        // First-level parents sum their children.
        std::map<std::string, std::map<std::string, Gross>> parents;
        for (const auto& [code, months] : byMonth_)
            if (code.size() > 4)
                for (const auto& [p, g] : months) parents[code.substr(0, 4)][p] += g;
        for (auto& [code, months] : parents)
            for (auto& [p, g] : months) byMonth_[code][p] += g;
        std::map<std::string, Gross> openingParents;
        for (const auto& [code, g] : opening_)
            if (code.size() > 4) openingParents[code.substr(0, 4)] += g;
        for (auto& [code, g] : openingParents) opening_[code] += g;
    }

    std::set<std::string> codes() const {
        std::set<std::string> out;
        for (const auto& [c, _] : byMonth_) out.insert(c);
        for (const auto& [c, _] : opening_) out.insert(c);
        return out;
    }
    // Codes with a stored opening balance or lines up to the end of the month: the rows a book
    // ending with that month must show.
    std::set<std::string> codesThrough(const std::string& month) const {
        std::set<std::string> out;
        for (const auto& [c, months] : byMonth_)
            if (!months.empty() && months.begin()->first <= month) out.insert(c);
        for (const auto& [c, _] : opening_) out.insert(c);
        return out;
    }

    // Lines of the months in [from, through] (month texts; empty from: from the start).
    Gross lines(const std::string& code, const std::string& from, const std::string& through) const {
        Gross g;
        const auto it = byMonth_.find(code);
        if (it == byMonth_.end()) return g;
        for (const auto& [p, v] : it->second)
            if ((from.empty() || p >= from) && p <= through) g += v;
        return g;
    }
    // Stored opening balances plus every line before the month.
    Gross before(const std::string& code, const std::string& month) const {
        Gross g = openingOf(code);
        const auto it = byMonth_.find(code);
        if (it != byMonth_.end())
            for (const auto& [p, v] : it->second)
                if (p < month) g += v;
        return g;
    }
    // The stored balances that apply at a month (each code's latest as-of month not after it) of
    // the codes beginning with any of the prefixes: what the statements start from.
    double openingAt(std::initializer_list<const char*> prefixes, const std::string& month) const {
        double sum = 0;
        for (const auto& [code, rows] : storedRows_) {
            bool hit = false;
            for (const char* p : prefixes) hit = hit || code.rfind(p, 0) == 0;
            if (!hit) continue;
            for (const auto& [asOf, g] : rows) {  // newest first
                if (asOf > month) continue;
                sum += g.net();
                break;
            }
        }
        return sum;
    }
    Gross openingOf(const std::string& code) const {
        const auto it = opening_.find(code);
        return it == opening_.end() ? Gross{} : it->second;
    }

    // The lines of a month of the codes that begin with `code` (as the detail book reads them).
    struct Listed {
        std::vector<int64_t> vouchers;  // one per line, sorted by listedUnder
        double debit = 0;
        double credit = 0;
    };
    Listed listedUnder(const std::string& code, const std::string& month) const {
        Listed out;
        for (const auto& [c, months] : listed_) {
            if (c.compare(0, code.size(), code) != 0) continue;
            const auto it = months.find(month);
            if (it == months.end()) continue;
            out.vouchers.insert(out.vouchers.end(), it->second.vouchers.begin(), it->second.vouchers.end());
            out.debit += it->second.debit;
            out.credit += it->second.credit;
        }
        std::sort(out.vouchers.begin(), out.vouchers.end());
        return out;
    }

private:
    static void add(Gross& g, double debit, double credit) {
        g.debit += debit;
        g.credit += credit;
    }
    std::map<std::string, std::map<std::string, Gross>> byMonth_;
    std::map<std::string, Gross> opening_;
    std::map<std::string, std::vector<std::pair<std::string, Gross>>> storedRows_;  // code: (as-of, balance)
    std::map<std::string, std::map<std::string, Listed>> listed_;
};

class Checker {
public:
    void expect(const std::string& what, double ours, double theirs) {
        ++compared_;
        if (std::abs(ours - theirs) <= kTolerance) return;
        if (++failures_ <= 30) std::printf("MISMATCH %s: ours %.2f, expected %.2f\n", what.c_str(), ours, theirs);
    }
    void fail(const std::string& what) {
        if (++failures_ <= 30) std::printf("MISMATCH %s\n", what.c_str());
    }
    int failures() const { return failures_; }
    long compared() const { return compared_; }

private:
    int failures_ = 0;
    long compared_ = 0;
};

std::string previousMonth(const std::string& month) { return PeriodUtil::shift(month, -1); }
std::string firstDay(const std::string& month) { return month + "-01"; }
std::string nextMonth(const std::string& month) { return PeriodUtil::shift(month, 1); }

// Subject balance sheet over the months against the SQL sums and the peers.
void checkSubjectBalances(LocalLedger& ledger, const std::string& tax, const std::vector<std::string>& months,
                          const Reference& ref, const std::vector<std::pair<std::string, Peer>>& peers,
                          Checker& check) {
    const std::string first = months.front(), last = months.back();
    const std::string label = "subject balance " + first + ".." + last + " ";
    std::map<std::string, SubjectBalanceRow> ours;
    for (auto& r : ledger.subjectBalanceSheet(months, tax)) ours[r.classId] = r;
    for (const auto& code : ref.codesThrough(last))
        if (!ours.count(code)) check.fail(label + code + " missing");

    struct Columns {
        Amounts opening, debit, credit, ending;
    };
    std::vector<std::pair<std::string, Columns>> expected;
    {
        Columns sql;
        for (const auto& code : ref.codes()) {
            sql.opening[code] = ref.before(code, first).net();
            const Gross g = ref.lines(code, first, last);
            sql.debit[code] = g.debit;
            sql.credit[code] = g.credit;
            sql.ending[code] = ref.before(code, nextMonth(last)).net();
        }
        expected.emplace_back("sql", sql);
    }
    const std::string begin = firstDay(first), end = firstDay(nextMonth(last));
    for (const auto& [name, peer] : peers) {
        Columns c;
        c.opening = withParents(peer("", begin, 0));
        c.debit = withParents(peer(begin, end, 1));
        c.credit = withParents(peer(begin, end, -1));
        for (auto& [code, v] : c.credit) v = -v;  // credits print negative
        c.ending = withParents(peer("", end, 0));
        expected.emplace_back(name, c);
    }
    for (const auto& [code, r] : ours) {
        for (const auto& [name, c] : expected) {
            const std::string what = label + code + " vs " + name;
            check.expect(what + " opening", r.openingDebit - r.openingCredit, at(c.opening, code));
            check.expect(what + " debit", r.periodDebit, at(c.debit, code));
            check.expect(what + " credit", r.periodCredit, at(c.credit, code));
            check.expect(what + " ending", r.endingDebit - r.endingCredit, at(c.ending, code));
        }
    }
}

// Every general-ledger row against the SQL sums.
void checkGeneralLedger(LocalLedger& ledger, const std::string& tax, const std::vector<std::string>& months,
                        const Reference& ref, Checker& check) {
    const std::string label = "general ledger " + months.front() + ".." + months.back() + " ";
    std::set<std::string> seen;
    for (const auto& r : ledger.generalLedgerSheet(months, tax)) {
        seen.insert(r.classId);
        const std::string what = label + r.classId + " " + r.summary + " " + r.period;
        Gross g;
        std::string through;
        switch (r.kind) {
            case GeneralLedgerRowKind::opening:
                g = ref.before(r.classId, months.front());
                through = previousMonth(months.front());
                break;
            case GeneralLedgerRowKind::periodTotal:
                g = ref.lines(r.classId, r.period, r.period);
                through = r.period;
                break;
            case GeneralLedgerRowKind::yearTotal:
                g = ref.lines(r.classId, r.period.substr(0, 4) + "-01", r.period);
                through = r.period;
                break;
        }
        check.expect(what + " debit", r.debit, g.debit);
        check.expect(what + " credit", r.credit, g.credit);
        check.expect(what + " balance", r.balance, ref.before(r.classId, nextMonth(through)).net());
    }
    for (const auto& code : ref.codesThrough(months.back()))
        if (!seen.count(code)) check.fail(label + code + " missing");
}

// The detail book of every subject over the months against the SQL lines: per month its lines
// (how many, of which vouchers, their debits and credits), its total and year-to-date rows, and
// the opening and running balances.
void checkDetailLedgers(LocalLedger& ledger, const std::string& tax, const std::vector<std::string>& months,
                        const Reference& ref, Checker& check) {
    const std::string label = "detail ledger " + months.front() + ".." + months.back() + " ";
    for (const auto& code : ref.codesThrough(months.back())) {
        const auto rows = ledger.detailLedger(code, months, tax);
        std::map<std::string, Reference::Listed> ours;
        std::map<std::string, const DetailLedgerRow*> totals, ytds;
        const DetailLedgerRow* opening = nullptr;
        for (const auto& r : rows) {
            switch (r.kind) {
                case DetailLedgerRowKind::opening: opening = &r; break;
                case DetailLedgerRowKind::periodTotal: totals[r.period] = &r; break;
                case DetailLedgerRowKind::yearTotal: ytds[r.period] = &r; break;
                case DetailLedgerRowKind::entry: {
                    auto& l = ours[r.period];
                    l.vouchers.push_back(r.voucherId.value_or(-1));
                    l.debit += r.debit;
                    l.credit += r.credit;
                    break;
                }
            }
        }
        const std::string what = label + code + " ";
        if (!opening) {
            check.fail(what + "without its opening row");
            continue;
        }
        check.expect(what + "opening", opening->balance, ref.before(code, months.front()).net());
        for (const auto& m : months) {
            const Reference::Listed want = ref.listedUnder(code, m);
            auto& got = ours[m];
            std::sort(got.vouchers.begin(), got.vouchers.end());
            check.expect(what + m + " lines", static_cast<double>(got.vouchers.size()),
                         static_cast<double>(want.vouchers.size()));
            if (got.vouchers != want.vouchers) check.fail(what + m + " lines of other vouchers");
            check.expect(what + m + " line debits", got.debit, want.debit);
            check.expect(what + m + " line credits", got.credit, want.credit);
            const Gross g = ref.lines(code, m, m);
            const Gross y = ref.lines(code, m.substr(0, 4) + "-01", m);
            const double ending = ref.before(code, nextMonth(m)).net();
            // A month without lines shows no rows of its own, except the last one.
            const auto t = totals.find(m);
            if (t == totals.end()) {
                if (!want.vouchers.empty()) check.fail(what + m + " without its total row");
                continue;
            }
            check.expect(what + m + " total debit", t->second->debit, g.debit);
            check.expect(what + m + " total credit", t->second->credit, g.credit);
            check.expect(what + m + " balance", t->second->balance, ending);
            const auto yt = ytds.find(m);
            if (yt == ytds.end()) {
                check.fail(what + m + " without its year-to-date row");
                continue;
            }
            check.expect(what + m + " year-to-date debit", yt->second->debit, y.debit);
            check.expect(what + m + " year-to-date credit", yt->second->credit, y.credit);
        }
    }
}

// The voucher page's listing of the months, and a keyword search over them, against plain SQL:
// the same vouchers in the same order.
void checkVoucherLists(LocalLedger& ledger, const std::string& tax, const std::vector<std::string>& months,
                       const std::string& keyword, Checker& check) {
    auto& d = ledger.db();
    for (const bool search : {false, true}) {
        // The keyword literally in the summary, date, posting id, period, number or shown number.
        const std::string match =
            search ? " AND (instr(IFNULL(resume, ''), ?1) OR instr(IFNULL(date_record, ''), ?1) OR "
                     "instr(IFNULL(posting_id, ''), ?1) OR instr(period, ?1) OR instr(CAST(voucher_no AS TEXT), ?1) OR "
                     "instr(IFNULL(voucher_word, '记') || '-' || voucher_no, ?1))"
                   : "";
        auto st = d.prepare("SELECT id FROM local_vouchers WHERE voided = 0 AND tax_id = ?2 AND period IN (" +
                            [&] {
                                std::string p;
                                for (size_t i = 0; i < months.size(); ++i) p += (i ? ",?" : "?") + std::to_string(i + 3);
                                return p;
                            }() +
                            ")" + match + " ORDER BY period DESC, voucher_no DESC, id DESC");
        st.bind(1, keyword).bind(2, tax);
        for (size_t i = 0; i < months.size(); ++i) st.bind(static_cast<int>(i) + 3, months[i]);
        std::vector<int64_t> want;
        while (st.step()) want.push_back(st.int64(0));
        const auto heads =
            ledger.listVoucherHeads(tax, std::nullopt, months, search ? std::optional<std::string>(keyword) : std::nullopt);
        std::vector<int64_t> got;
        for (const auto& v : *heads) got.push_back(v.id);
        const std::string what = std::string(search ? "keyword search «" + keyword + "» " : "voucher list ") +
                                 months.front() + ".." + months.back();
        check.expect(what + " vouchers", static_cast<double>(got.size()), static_cast<double>(want.size()));
        if (got != want) check.fail(what + " other vouchers or another order");
    }
}

// Debit minus credit of the codes' lines over [from, through], and their balance from the lines
// alone before a month: the statements are built from the vouchers, without stored opening balances.
double netLines(const Reference& ref, std::initializer_list<const char*> codes, const std::string& from,
                const std::string& through) {
    double sum = 0;
    for (const char* c : codes) sum += ref.lines(c, from, through).net();
    return sum;
}
double linesBefore(const Reference& ref, std::initializer_list<const char*> codes, const std::string& month) {
    return netLines(ref, codes, "", previousMonth(month));
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// The statements of the anchor month, by month (the month and the year to date) and by year (the
// anchor's year and the year before).
void checkStatements(LocalLedger& ledger, const std::string& tax, const std::string& anchor, const Reference& ref,
                     Checker& check) {
    const int year = PeriodUtil::yearOf(anchor);
    const std::string yearStart = PeriodUtil::makePeriod(year, 1);
    const auto cash = {"1001", "1002", "1012"};
    struct Window {
        ReportGranularity g;
        const char* name;
        std::string ytdFrom, ytdThrough, periodFrom, periodThrough;
    };
    const Window windows[] = {
        {ReportGranularity::month, " month ", yearStart, anchor, anchor, anchor},
        {ReportGranularity::year, " year ", yearStart, PeriodUtil::makePeriod(year, 12),
         PeriodUtil::makePeriod(year - 1, 1), PeriodUtil::makePeriod(year - 1, 12)},
    };
    for (const auto& w : windows) {
        const std::string label = "statements " + anchor + w.name;

        const auto bs = ledger.buildBalanceSheet(anchor, w.g, tax);
        const std::string after = nextMonth(w.ytdThrough);
        double cashEnding = NAN;
        bool totals = false;
        for (const auto& r : bs.rows) {
            const std::string left = trimmed(r.leftName);
            if (left == "货币资金") {
                cashEnding = r.leftEnding;
                check.expect(label + "货币资金 ending", r.leftEnding,
                             linesBefore(ref, cash, after) + ref.openingAt(cash, w.ytdThrough));
                check.expect(label + "货币资金 opening", r.leftOpening,
                             linesBefore(ref, cash, yearStart) + ref.openingAt(cash, yearStart));
            }
            if (left == "应收账款")
                check.expect(label + "应收账款 ending", r.leftEnding,
                             linesBefore(ref, {"1122"}, after) + ref.openingAt({"1122"}, w.ytdThrough));
            if (trimmed(r.rightName) == "应付账款")
                check.expect(label + "应付账款 ending", r.rightEnding,
                             -(linesBefore(ref, {"2202"}, after) + ref.openingAt({"2202"}, w.ytdThrough)));
            if (left == "资产合计" || left == "资产总计") {
                totals = true;
                check.expect(label + "assets = liabilities and equity, ending", r.leftEnding, r.rightEnding);
                check.expect(label + "assets = liabilities and equity, opening", r.leftOpening, r.rightOpening);
            }
        }
        if (!totals) check.fail(label + "balance sheet without its total row");

        // Income statement lines that are one group of subjects in these books; income counts
        // credit minus debit, costs debit minus credit.
        struct IsLine {
            const char* name;
            std::initializer_list<const char*> codes;
            double sign;
        };
        const IsLine isLines[] = {
            {"一、营业收入", {"5001", "5051"}, -1}, {"减：营业成本", {"5401", "5402"}, 1},
            {"销售费用", {"5601"}, 1},              {"管理费用", {"5602"}, 1},
            {"财务费用", {"5603"}, 1},              {"加：营业外收入", {"5301"}, -1},
            {"减：营业外支出", {"5711"}, 1},        {"减：所得税费用", {"5801"}, 1},
        };
        const auto is = ledger.buildIncomeStatement(anchor, w.g, tax);
        for (const auto& line : isLines) {
            bool found = false;
            for (const auto& l : is.lines) {
                if (trimmed(l.name) != line.name) continue;
                found = true;
                check.expect(label + line.name + " period", l.periodAmount,
                             line.sign * netLines(ref, line.codes, w.periodFrom, w.periodThrough));
                check.expect(label + line.name + " year to date", l.ytdAmount,
                             line.sign * netLines(ref, line.codes, w.ytdFrom, w.ytdThrough));
            }
            if (!found) check.fail(label + "income statement without " + line.name);
        }

        // Cash flow: the closing cash is the balance sheet's, the opening cash the books', and the
        // net increase their difference.
        const auto cf = ledger.buildCashFlowStatement(anchor, w.g, tax);
        int seen = 0;
        for (const auto& l : cf.lines) {
            const std::string name = trimmed(l.name);
            if (name == "五、期末现金余额") {
                ++seen;
                check.expect(label + "期末现金余额 = 货币资金", l.ytdAmount, cashEnding);
                check.expect(label + "期末现金余额 period", l.periodAmount,
                             linesBefore(ref, cash, nextMonth(w.periodThrough)) + ref.openingAt(cash, w.periodThrough));
            } else if (name == "加：期初现金余额") {
                ++seen;
                // The stored balances open a column at its last month's, as they close it.
                check.expect(label + "期初现金余额 period", l.periodAmount,
                             linesBefore(ref, cash, w.periodFrom) + ref.openingAt(cash, w.periodThrough));
                check.expect(label + "期初现金余额 year to date", l.ytdAmount,
                             linesBefore(ref, cash, w.ytdFrom) + ref.openingAt(cash, w.ytdThrough));
            } else if (name == "四、现金净增加额") {
                ++seen;
                check.expect(label + "现金净增加额 period", l.periodAmount,
                             netLines(ref, cash, w.periodFrom, w.periodThrough));
                check.expect(label + "现金净增加额 year to date", l.ytdAmount,
                             netLines(ref, cash, w.ytdFrom, w.ytdThrough));
            }
        }
        if (seen != 3) check.fail(label + "cash-flow statement without its cash lines");
    }
}

std::vector<std::string> monthRange(const std::string& from, const std::string& through) {
    return PeriodUtil::expandRange(from, through);
}

}  // namespace

// The gated file made what a variant says, on a copy: "stripped", as a restore or an older
// build leaves it (no sums, keys or kept flows: rebuilt at open); "commas", the company's amounts
// written with thousands separators and a third decimal ("1,234.500").
void makeVariant(const std::string& variant, const std::string& tax, const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.path().extension() == ".db" || e.path().extension() == ".txt")
            fs::copy_file(e.path(), fs::path(to) / e.path().filename());
    sql::Database d;
    d.open((fs::path(to) / "tavrino_ledger_u1.db").string());
    if (variant == "plain") return;
    if (variant == "stripped") {
        line_sums::strip(d);
        return;
    }
    sql::Transaction tx(d);
    std::vector<std::pair<int64_t, std::string>> changed;
    {
        auto st = d.prepare(
            "SELECT e.id, e.amount FROM local_voucher_entries e JOIN local_vouchers v ON v.id = e.voucher_id "
            "WHERE v.tax_id = ?");
        st.bind(1, tax);
        while (st.step()) {
            std::string a = st.text(1);
            const auto dot = a.find('.');
            std::string whole = a.substr(0, dot), part = dot == std::string::npos ? "" : a.substr(dot + 1);
            const bool minus = !whole.empty() && whole[0] == '-';
            if (minus) whole.erase(0, 1);
            for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
            while (part.size() < 3) part += '0';
            changed.emplace_back(st.int64(0), (minus ? "-" : "") + whole + "." + part);
        }
    }
    auto up = d.prepare("UPDATE local_voucher_entries SET amount = ? WHERE id = ?");
    for (const auto& [id, amount] : changed) {
        up.reset();
        up.bind(1, amount).bind(2, id).exec();
    }
    tx.commit();
}

// One damage of the kind, in June of the year: 47 line keys of the bank gone, one sum row's
// debit changed, or the month's kept flows replaced by another month's.
void damage(LocalLedger& ledger, const std::string& kind, const std::string& tax, int year) {
    auto& d = ledger.db();
    const std::string june = PeriodUtil::makePeriod(year, 6), may = PeriodUtil::makePeriod(year, 5);
    if (kind == "key") {
        d.prepare(std::string("DELETE FROM ") + line_sums::kLineKeysTable +
                  " WHERE tax_id = ?1 AND period = ?2 AND line_id IN (SELECT line_id FROM " + line_sums::kLineKeysTable +
                  " WHERE tax_id = ?1 AND period = ?2 AND class_id LIKE '1002%' LIMIT 47)")
            .bind(1, tax)
            .bind(2, june)
            .exec();
    } else if (kind == "sum") {
        d.prepare("UPDATE local_line_sums SET debit_cents = debit_cents + 12345 WHERE tax_id = ?1 AND period = ?2 AND "
                  "class_id = (SELECT MIN(class_id) FROM local_line_sums WHERE tax_id = ?1 AND period = ?2)")
            .bind(1, tax)
            .bind(2, june)
            .exec();
    } else if (kind == "flow") {
        // The flows are kept once a statement has shown the months.
        ledger.buildCashFlowStatement(PeriodUtil::makePeriod(year, 12), ReportGranularity::year, tax);
        d.prepare("UPDATE local_line_sums_cash_flows SET flows = (SELECT flows FROM local_line_sums_cash_flows WHERE "
                  "tax_id = ?1 AND period = ?3) WHERE tax_id = ?1 AND period = ?2")
            .bind(1, tax)
            .bind(2, june)
            .bind(3, may)
            .exec();
    }
    std::printf("damaged: %s (%d rows)\n", kind.c_str(), static_cast<int>(d.changes()));
}

int main(int argc, char** argv) {
    bench::BookSpec spec;
    std::string root;
    int company = 0;  // 1-based; 0: the middle one
    bool withPeers = true;
    std::string variant = "plain", damaged = "none";
    try {
        for (int i = 1; i < argc; i += 2) {
            const std::string k = argv[i], v = i + 1 < argc ? argv[i + 1] : "";
            if (k == "--books") root = v;
            else if (k == "--company" && !v.empty()) company = std::stoi(v);
            else if (k == "--peers" && (v == "yes" || v == "no")) withPeers = v == "yes";
            else if (k == "--variant" && (v == "plain" || v == "stripped" || v == "commas")) variant = v;
            else if (k == "--damage" && (v == "none" || v == "key" || v == "sum" || v == "flow")) damaged = v;
            else if (v.empty() || !bench::parseSpecOption(k, v, spec)) throw std::invalid_argument(k);
        }
        if (company < 0 || company > spec.companies) throw std::invalid_argument("--company");
    } catch (const std::exception&) {
        std::cerr << "usage: tavrino_bench_gate " << bench::kSpecUsage
                  << " [--company K] [--peers yes|no] [--variant plain|stripped|commas] [--damage none|key|sum|flow] "
                     "[--books DIR]\n";
        return 2;
    }
    // The peers read the journal of the plain books.
    if (variant == "commas") withPeers = false;
    if (company == 0) company = (spec.companies + 1) / 2;
    const bool temporary = root.empty();
    if (temporary) root = (fs::temp_directory_path() / ("tavrino_gate_" + std::to_string(::getpid()))).string();
    Checker check;
    const std::string copy = (fs::temp_directory_path() / ("tavrino_gate_copy_" + std::to_string(::getpid()))).string();
    try {
        auto ledger = bench::openOrGenerate(root, spec);
        const std::string tax = bench::companyTaxId(company - 1);
        std::vector<std::pair<std::string, Peer>> peers;
        if (withPeers) {
            const std::string journal = bench::journalPath(*ledger, root, spec, company - 1);
            peers = {{"ledger", ledgerPeer(journal)}, {"hledger", hledgerPeer(journal)}};
        }
        if (variant != "plain" || damaged != "none") {
            // Variants and damages go to a copy: the books stay as generated.
            ledger.reset();
            makeVariant(variant, tax, bench::booksDir(root, spec), copy);
            ledger = bench::openLedger(copy);
        }
        const int year = spec.lastYear;
        if (damaged != "none") damage(*ledger, damaged, tax, year);
        const std::vector<std::string> lastYear = monthRange(PeriodUtil::makePeriod(year, 1), PeriodUtil::makePeriod(year, 12));
        const Reference ref(*ledger, tax, std::set<std::string>(lastYear.begin(), lastYear.end()));
        const std::string december = PeriodUtil::makePeriod(year, 12);
        // The last year whole, and half a year across the year end before it (or its middle).
        const std::vector<std::vector<std::string>> ranges = {
            monthRange(PeriodUtil::makePeriod(year, 1), december),
            spec.firstYear < year ? monthRange(PeriodUtil::makePeriod(year - 1, 10), PeriodUtil::makePeriod(year, 3))
                                  : monthRange(PeriodUtil::makePeriod(year, 4), PeriodUtil::makePeriod(year, 9)),
        };
        for (const auto& months : ranges) {
            checkSubjectBalances(*ledger, tax, months, ref, peers, check);
            checkGeneralLedger(*ledger, tax, months, ref, check);
        }
        for (const auto& anchor : {december, PeriodUtil::makePeriod(year, 6)})
            checkStatements(*ledger, tax, anchor, ref, check);
        // The kept months' flows against a pass over the lines: every cash-flow line, month and year.
        for (const auto& anchor : {december, PeriodUtil::makePeriod(year, 6)}) {
            for (const auto g : {ReportGranularity::month, ReportGranularity::year}) {
                const auto kept = ledger->buildCashFlowStatement(anchor, g, tax);
                ledger->db().prepare("DELETE FROM local_line_sums_cash_flows WHERE tax_id = ?").bind(1, tax).exec();
                const auto lines = ledger->buildCashFlowStatement(anchor, g, tax);
                for (size_t i = 0; i < kept.lines.size() && i < lines.lines.size(); ++i) {
                    const std::string what = "cash flow " + anchor + " kept against the lines: " + trimmed(kept.lines[i].name);
                    check.expect(what + " period", kept.lines[i].periodAmount, lines.lines[i].periodAmount);
                    check.expect(what + " year to date", kept.lines[i].ytdAmount, lines.lines[i].ytdAmount);
                }
            }
        }
        checkDetailLedgers(*ledger, tax, lastYear, ref, check);
        checkVoucherLists(*ledger, tax, lastYear, "客户甲", check);
        checkVoucherLists(*ledger, tax, {PeriodUtil::makePeriod(year, 12)}, "客户甲", check);
        std::printf("gate: company %d of %d, %d-%d, %lld vouchers a year, %s, file %s%s, %ld figures compared, "
                    "%d mismatches\n",
                    company, spec.companies, spec.firstYear, spec.lastYear, static_cast<long long>(spec.vouchers),
                    withPeers ? "SQL, ledger and hledger" : "SQL only", variant.c_str(),
                    damaged == "none" ? "" : (", damaged " + damaged).c_str(), check.compared(), check.failures());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gate: %s\n", e.what());
        check.fail("error");
    }
    fs::remove_all(copy);
    if (temporary) fs::remove_all(root);
    return check.failures() == 0 ? 0 : 1;
}
