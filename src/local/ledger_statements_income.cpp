// Statements: the small-enterprise income statement (会小企02表).
#include <optional>
#include <stdexcept>

#include "local/ledger_statements_internal.h"
#include "local/local_ledger.h"
#include "local/own_parts.h"
#include "util/errors.h"

namespace tavrino {
namespace {

using stmt::Column;
using stmt::containsAny;
using stmt::startsWithAny;
using stmt::Words;

// One word group of a sub-line: summed under the parent's codes, and over every code when that
// gives exactly 0 (a tax-payable subject named after the tax can fill a tax sub-line).
struct SubTerm {
    // Any one of these words in a subject name selects that subject for this term.
    Words words;
    // True nets credit minus debit, and false nets debit minus credit.
    bool creditSide;
    // When set, the term's amount is taken away from the sub-line, as row 19 does with its
    // credit-side term.
    bool subtract = false;
};

// Main rows sum matching subjects, sub rows sum their terms, and total rows combine rows computed
// earlier in the same column.
enum class Kind { main, sub, total };

// The aggregate initializers in isRules fill these fields by position, so reordering or inserting
// a field changes the meaning of every rule.
struct IsRule {
    int row;
    const char* name;
    bool bold;
    Kind kind;
    Words prefixes;  // main lines, and the parent's codes of a sub-line
    Words words;     // main lines: name words
    Words exclusions = {};
    bool creditSide = false;
    std::vector<SubTerm> terms = {};  // sub-lines
    // A negative entry subtracts the row with that number. Each referenced row must come earlier
    // in the table, because rows are filled in table order.
    std::vector<int> total = {};  // totals: signed row numbers, added in order
};

// Built once. Row numbers run 1 to 32 in table order, matching the 33-slot vector that
// computeIncomeColumn fills.
const std::vector<IsRule>& isRules() {
    // A main row and its sub-lines share one of these lists, so the sub-lines look first under the
    // same code prefixes as their parent.
    static const Words kTax = {"5403", "6403"};
    static const Words kSelling = {"5601", "6601"};
    static const Words kAdmin = {"5602", "6602"};
    static const Words kFinance = {"5603", "6603"};
    static const Words kNonOpIncome = {"5301", "6301"};
    static const Words kNonOpExpense = {"5711", "6711"};
    // Totals read earlier slots; for example, row 21 is row 1 - row 2 - row 3 - row 11 - row 14 -
    // row 18 + row 20. No total refers to a sub-line, so sub-lines only break down their parent.
    static const std::vector<IsRule> kRules = {
        {1, "一、营业收入", true, Kind::main, {"5001", "5051", "6001", "6051"}, {"主营业务收入", "其他业务收入"},
         {"营业外"}, true},
        {2, "减：营业成本", false, Kind::main, {"5401", "5402", "6401", "6402"}, {"主营业务成本", "其他业务成本"}},
        {3, "税金及附加", false, Kind::main, kTax, {"税金及附加", "营业税金及附加"}},
        {4, "    其中：消费税", false, Kind::sub, kTax, {}, {}, false, {{{"消费税"}, false}}},
        {5, "      营业税", false, Kind::sub, kTax, {}, {}, false, {{{"营业税"}, false}}},
        {6, "      城市维护建设税", false, Kind::sub, kTax, {}, {}, false, {{{"城市维护建设税"}, false}}},
        {7, "      资源税", false, Kind::sub, kTax, {}, {}, false, {{{"资源税"}, false}}},
        {8, "      土地增值税", false, Kind::sub, kTax, {}, {}, false, {{{"土地增值税"}, false}}},
        {9, "       城镇土地使用税、房产税、车船税、印花税", false, Kind::sub, kTax, {}, {}, false,
         {{{"城镇土地使用税"}, false}, {{"房产税"}, false}, {{"车船税"}, false}, {{"印花税"}, false}}},
        {10, "      教育费附加、矿产资源补偿费、排污费", false, Kind::sub, kTax, {}, {}, false,
         {{{"教育费附加"}, false}, {{"矿产资源补偿费"}, false}, {{"排污费"}, false}}},
        {11, "销售费用", false, Kind::main, kSelling, {"销售费用"}},
        {12, "    其中：商品维修费", false, Kind::sub, kSelling, {}, {}, false, {{{"商品维修费"}, false}}},
        {13, "      广告费和业务宣传费", false, Kind::sub, kSelling, {}, {}, false,
         {{{"广告费和业务宣传费", "广告费", "业务宣传费"}, false}}},
        {14, "管理费用", false, Kind::main, kAdmin, {"管理费用"}},
        {15, "    其中：开办费", false, Kind::sub, kAdmin, {}, {}, false, {{{"开办费"}, false}}},
        {16, "      业务招待费", false, Kind::sub, kAdmin, {}, {}, false, {{{"业务招待费"}, false}}},
        {17, "      研究费用", false, Kind::sub, kAdmin, {}, {}, false, {{{"研究费用", "研发费用"}, false}}},
        {18, "财务费用", false, Kind::main, kFinance, {"财务费用"}},
        {19, "    其中：利息费用（收入以“-”号填列）", false, Kind::sub, kFinance, {}, {}, false,
         {{{"利息费用"}, false}, {{"利息收入"}, true, true}}},
        {20, "加：投资收益（亏损以“-”号填列）", false, Kind::main, {"5111", "6111"}, {"投资收益"}, {}, true},
        {21, "二、营业利润（亏损以“-”号填列）", true, Kind::total, {}, {}, {}, false, {},
         {1, -2, -3, -11, -14, -18, 20}},
        {22, "加：营业外收入", false, Kind::main, kNonOpIncome, {"营业外收入"}, {}, true},
        {23, "    其中：政府补助", false, Kind::sub, kNonOpIncome, {}, {}, false, {{{"政府补助"}, true}}},
        {24, "减：营业外支出", false, Kind::main, kNonOpExpense, {"营业外支出"}},
        {25, "    其中：坏账损失", false, Kind::sub, kNonOpExpense, {}, {}, false, {{{"坏账损失"}, false}}},
        {26, "      无法收回的长期债券投资损失", false, Kind::sub, kNonOpExpense, {}, {}, false,
         {{{"长期债券投资损失"}, false}}},
        {27, "      无法收回的长期股权投资损失", false, Kind::sub, kNonOpExpense, {}, {}, false,
         {{{"长期股权投资损失"}, false}}},
        {28, "      自然灾害等不可抗力因素造成的损失", false, Kind::sub, kNonOpExpense, {}, {}, false,
         {{{"自然灾害", "不可抗力"}, false}}},
        {29, "      税收滞纳金", false, Kind::sub, kNonOpExpense, {}, {}, false, {{{"税收滞纳金", "滞纳金"}, false}}},
        {30, "三、利润总额（亏损总额以“-”号填列）", true, Kind::total, {}, {}, {}, false, {}, {21, 22, -24}},
        {31, "减：所得税费用", false, Kind::main, {"5801", "6801"}, {"所得税费用", "所得税"}, {"个人", "应交", "应付"}},
        {32, "四、净利润（净亏损以“-”号填列）", true, Kind::total, {}, {}, {}, false, {}, {30, -31}},
    };
    return kRules;
}

// All 32 amounts of one column (index = row number).
std::vector<double> computeIncomeColumn(const voucher_internal::LiveBook& codes, const Column& col, const std::vector<int>& counted) {
    // The signed movement of one code in this column. For example, debit 100 and credit 30 give 70
    // on the debit side and -70 on the credit side.
    auto net = [&](int id, bool creditSide) {
        return creditSide ? col.credit(id) - col.debit(id) : col.debit(id) - col.credit(id);
    };
    auto mainAmount = [&](const IsRule& r) {
        double sum = 0;
        for (int id : counted) {
            if (!col.has(id)) continue;
            const auto name = col.name(id);
            // Either test is enough to count a code: a matching code prefix or a matching name
            // word.
            if (!startsWithAny(codes.text(id), r.prefixes) && !containsAny(name, r.words)) continue;
            // Exclusions test the name only, so an excluded name is dropped even when its code
            // prefix matches.
            if (containsAny(name, r.exclusions)) continue;
            sum += net(id, r.creditSide);
        }
        return sum;
    };
    auto termAmount = [&](const Words& prefixes, const SubTerm& t) {
        auto run = [&](bool underParent) {
            double sum = 0;
            for (int id : counted) {
                if (!col.has(id)) continue;
                if (underParent && !startsWithAny(codes.text(id), prefixes)) continue;
                if (!containsAny(col.name(id), t.words)) continue;
                sum += net(id, t.creditSide);
            }
            return sum;
        };
        // Falls back to every code only when the parent-prefixed sum is exactly 0, which happens
        // when no code matched or when the matches cancelled out.
        const double underParent = run(true);
        return underParent == 0 ? run(false) : underParent;
    };

    // Slot 0 stays unused, so each row is stored at its own number, 1 through 32.
    std::vector<double> v(33, 0.0);
    for (const auto& r : isRules()) {
        double amount = 0;
        switch (r.kind) {
            case Kind::main:
                amount = mainAmount(r);
                break;
            case Kind::sub:
                // Row 19 nets its two terms: debit-side amounts for the first word minus
                // credit-side amounts for the second.
                for (const auto& t : r.terms) {
                    const double a = termAmount(r.prefixes, t);
                    amount += t.subtract ? -a : a;
                }
                break;
            case Kind::total:
                // Reads rows already written in this pass; a reference to a later row would read
                // 0.
                for (int t : r.total) amount += t < 0 ? -v[static_cast<size_t>(-t)] : v[static_cast<size_t>(t)];
                break;
        }
        v[static_cast<size_t>(r.row)] = amount;
    }
    return v;
}

}  // namespace

// Builds both columns of the statement for the period anchored at anchor: the year-to-date column
// and a second column whose months depend on granularity. It then emits one line per rule.
IncomeStatementReport LocalLedger::_buildIncomeStatement(std::string_view anchor, ReportGranularity granularity,
                                                        const std::string& taxId) {
    // An anchor that does not normalize is rejected before anything is read from the database.
    const std::string a = PeriodUtil::normalize(anchor);
    if (a.empty()) throw LedgerError("请选择有效的会计期间");
    const std::vector<std::string> span = PeriodUtil::expandGranularity(a, granularity);
    const int year = PeriodUtil::yearOf(a);
    std::vector<std::string> ytdMonths;
    std::vector<std::string> periodMonths;
    IncomeStatementReport report;
    // For month and quarter, the second column is the span itself, and the first column runs from
    // the start of the year through the span's last month. For a year, the first column is the
    // span and the second is the whole prior year.
    switch (granularity) {
        case ReportGranularity::month:
            ytdMonths = PeriodUtil::yearToDateMonths(a);
            periodMonths = span;
            report.title = "利润表月报";
            report.periodColumnLabel = "本月金额";
            break;
        case ReportGranularity::quarter:
            ytdMonths = PeriodUtil::yearToDateMonths(span.back());
            periodMonths = span;
            report.title = "利润表季报";
            report.periodColumnLabel = "本季金额";
            break;
        case ReportGranularity::year:
            ytdMonths = span;
            // The second column of an annual report holds last year's months, so it compares the
            // two years rather than repeating the year-to-date column.
            periodMonths = PeriodUtil::monthsOfYear(year - 1);
            report.title = "利润表年报";
            report.periodColumnLabel = "上年金额";
            break;
    }
    report.periodLabel = PeriodUtil::granularityLabel(granularity, span.back());
    report.formNo = "会小企02表";

    // Picks the greatest month by string order across both lists, so the sums read cover both
    // columns and nothing later.
    std::optional<std::string> through;
    for (const auto* months : {&ytdMonths, &periodMonths})
        for (const auto& m : *months)
            if (!through || m > *through) through = m;
    const voucher_internal::SumsBook sums = voucher_internal::readSums(db(), taxId, through);
    const voucher_internal::LiveBook& book = sums.texts;

    // Profit carry-overs are left out: the statement shows the year's flows, not their closing.
    Column ytdCol;
    Column periodCol;
    // Bit 1 marks a period in the year-to-date months and bit 2 a period in the second column's
    // months. A period may carry both; for example, the anchor month of a monthly report feeds
    // both columns.
    stmt::PeriodCache window(book, [&](std::string_view p) {
        return (stmt::inList(p, ytdMonths) ? 1u : 0u) | (stmt::inList(p, periodMonths) ? 2u : 0u);
    });
    for (const auto* g : voucher_internal::listedGroups(sums, true)) {
        const unsigned w = window(g->period);
        // Groups outside both windows are skipped, and so are groups whose nonzero count is 0,
        // since they would add nothing.
        if (!w || g->carry || g->nonzero == 0) continue;
        const auto name = book.text(g->name);
        for (Column* col : {&ytdCol, &periodCol}) {
            // Each column takes the group only when its own bit is set in w.
            if (!(w & (col == &ytdCol ? 1u : 2u))) continue;
            // Debit and credit go to the same code, so net() can later subtract one from the other
            // on the side the rule asks for.
            col->add(g->code, name, false, g->debit);
            col->add(g->code, name, true, g->credit);
        }
    }
    // Codes of both columns are joined so one counted list serves both computations. A code
    // present in only one column is skipped in the other through col.has.
    std::vector<int> all = ytdCol.order();
    all.insert(all.end(), periodCol.order().begin(), periodCol.order().end());
    const std::vector<int> counted = ownCodeIds(all);

    const auto ytd = computeIncomeColumn(book, ytdCol, counted);
    const auto period = computeIncomeColumn(book, periodCol, counted);
    // Lines come out in rule order, each taking its two amounts by row number from the two
    // computed columns.
    for (const auto& r : isRules()) {
        const auto i = static_cast<size_t>(r.row);
        report.lines.push_back(IncomeStatementLine{r.name, r.row, ytd[i], period[i], r.bold});
    }
    return report;
}

}  // namespace tavrino
