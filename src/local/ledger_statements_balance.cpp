// Statements: the small-enterprise balance sheet (会小企01表).
#include <array>
#include <cmath>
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

// One summed line: the codes it takes by prefix or by a word of the subject name.
struct BsRule {
    // The report line this rule fills. computeColumn uses it directly as the index into its
    // 54-entry array, so it must stay below 54.
    int no;
    // Code prefixes tested with startsWithAny against the subject code. An empty list never
    // matches by code, so lines such as 14, 26 and 28 are reached by name only.
    Words prefixes;
    // Words looked for anywhere in the subject name with containsAny. A hit here also lifts the
    // nameExcludeIfPrefixOnly filter, because that filter only applies to prefix-only hits.
    Words names;
    // When true the balance is taken as credit minus debit, as for liabilities, equity and
    // accumulated depreciation. Otherwise it is debit minus credit.
    bool creditSide = false;
    Words nameNone = {};                 // a name with any of these never counts
    bool requireName = false;       // the name alone decides
    Words nameExcludeIfPrefixOnly = {};  // a prefix-only hit with any of these in the name does not count
};

const std::vector<BsRule>& bsRules() {
    static const std::vector<BsRule> kRules = {
        {1, {"1001", "1002", "1012"}, {"库存现金", "银行存款", "其他货币资金"}},
        {2, {"1101"}, {"短期投资"}},
        {3, {"1121"}, {"应收票据"}},
        {4, {"1122"}, {"应收账款"}},
        {5, {"1123"}, {"预付账款"}},
        {6, {"1131"}, {"应收股利"}},
        {7, {"1132"}, {"应收利息"}},
        {8, {"1221"}, {"其他应收款"}},
        {9,
         {"1401", "1402", "1403", "1404", "1405", "1406", "1407", "1408", "1411", "1421"},
         {"存货", "原材料", "在产品", "库存商品", "产成品", "周转材料", "委托加工", "消耗性生物资产", "发出商品"}},
        {10, {"1403"}, {"原材料"}},
        {11, {"4001", "5001"}, {"在产品", "生产成本"}, false, {}, true},
        {12, {"1405"}, {"库存商品", "产成品"}, false, {"发出"}},
        {13, {"1411"}, {"周转材料"}},
        {14, {}, {"其他流动资产"}},
        {16, {"1501"}, {"长期债券投资"}},
        {17, {"1511"}, {"长期股权投资"}},
        {18, {"1601"}, {"固定资产", "固定资产原价"}, false, {"清理", "累计折旧", "账面"}},
        {19, {"1602"}, {"累计折旧"}, true},
        {21, {"1604"}, {"在建工程"}},
        {22, {"1605"}, {"工程物资"}},
        {23, {"1606"}, {"固定资产清理"}},
        {24, {"1621"}, {"生产性生物资产"}},
        {25, {"1701"}, {"无形资产"}},
        {26, {}, {"开发支出"}},
        {27, {"1801"}, {"长期待摊费用"}},
        {28, {}, {"其他非流动资产"}},
        {31, {"2001"}, {"短期借款"}, true},
        {32, {"2201"}, {"应付票据"}, true},
        {33, {"2202"}, {"应付账款"}, true},
        {34, {"2203"}, {"预收账款"}, true},
        {35, {"2211"}, {"应付职工薪酬"}, true},
        {36, {"2221"}, {"应交税费"}, true},
        {37, {"2231"}, {"应付利息"}, true},
        {38, {"2232"}, {"应付利润"}, true},
        {39, {"2241"}, {"其他应付款"}, true},
        {40, {}, {"其他流动负债"}, true},
        {42, {"2501"}, {"长期借款"}, true},
        {43, {"2701"}, {"长期应付款"}, true},
        {44, {"2401"}, {"递延收益"}, true},
        {45, {}, {"其他非流动负债"}, true},
        {48, {"3001", "4001"}, {"实收资本", "股本"}, true, {}, false, {"生产", "清算", "制造", "成本"}},
        {49, {"3002", "4002"}, {"资本公积"}, true, {}, false, {"制造", "生产", "货币兑换"}},
        {50, {"3101", "4101"}, {"盈余公积"}, true, {}, false, {"工程", "衍生", "工具", "施工"}},
        {51, {"3103", "3104", "4103", "4104"}, {"未分配利润", "本年利润", "利润分配"}, true},
    };
    // Built once on the first call and shared by every later call.
    return kRules;
}

// Computed lines, each the signed sum of earlier lines in the order written. Lines 52 and 53
// follow the retained-earnings choice and are worked out after it.
struct BsFormula {
    // The line written. The formulas run in table order, so every term must be a line that is
    // already final when this one is computed.
    int no;
    std::vector<int> terms;  // a negative entry subtracts that line
};

// Order matters because apply reads v as it stands: 20 must come before 29, 15 and 29 before 30,
// and 41 and 46 before 47.
const std::vector<BsFormula>& bsFormulas() {
    static const std::vector<BsFormula> kFormulas = {
        {15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 14}},  // 10 to 13 are of-which lines of 9
        {20, {18, -19}},
        {29, {16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
        {30, {15, 29}},
        {41, {31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
        {46, {42, 43, 44, 45}},
        {47, {41, 46}},
    };
    return kFormulas;
}

// Heading cells and blank cells carry the number 0. v[0] is never written, so they read 0.
enum class Flag { none, total, heading };

// One printed row, with an asset line on the left and a liability or equity line on the right. An
// empty right name with number 0 leaves that cell blank and zero.
struct BsRowDef {
    const char* leftName;
    int leftNo;
    Flag leftFlag;
    const char* rightName;
    int rightNo;
    Flag rightFlag;
};

// Every number must be 0 to 53, because it indexes the columns that computeColumn returns. The
// declared size must equal the number of rows, since aggregate initialisation would leave any
// surplus entries with null names.
constexpr std::array<BsRowDef, 32> kRows = {{
    {"流动资产", 0, Flag::heading, "流动负债", 0, Flag::heading},
    {"   货币资金", 1, Flag::none, "    短期借款", 31, Flag::none},
    {"   短期投资", 2, Flag::none, "    应付票据", 32, Flag::none},
    {"   应收票据", 3, Flag::none, "    应付账款", 33, Flag::none},
    {"   应收账款", 4, Flag::none, "    预收账款", 34, Flag::none},
    {"   预付账款", 5, Flag::none, "    应付职工薪酬", 35, Flag::none},
    {"   应收股利", 6, Flag::none, "    应交税费", 36, Flag::none},
    {"   应收利息", 7, Flag::none, "    应付利息", 37, Flag::none},
    {"   其他应收款", 8, Flag::none, "    应付利润", 38, Flag::none},
    {"   存货", 9, Flag::none, "    其他应付款", 39, Flag::none},
    {"      其中：原材料", 10, Flag::none, "", 0, Flag::none},
    {"      在产品", 11, Flag::none, "", 0, Flag::none},
    {"      库存商品", 12, Flag::none, "", 0, Flag::none},
    {"      周转材料", 13, Flag::none, "", 0, Flag::none},
    {"   其他流动资产", 14, Flag::none, "    其他流动负债", 40, Flag::none},
    {"   流动资产合计", 15, Flag::total, "    流动负债合计", 41, Flag::total},
    {"非流动资产", 0, Flag::heading, "非流动负债", 0, Flag::heading},
    {"   长期债券投资", 16, Flag::none, "    长期借款", 42, Flag::none},
    {"   长期股权投资", 17, Flag::none, "    长期应付款", 43, Flag::none},
    {"   固定资产原价", 18, Flag::none, "    递延收益", 44, Flag::none},
    {"   减：累计折旧", 19, Flag::none, "    其他非流动负债", 45, Flag::none},
    {"   固定资产账面价值", 20, Flag::total, "    非流动负债合计", 46, Flag::total},
    {"   在建工程", 21, Flag::none, "负债合计", 47, Flag::total},
    {"   工程物资", 22, Flag::none, "", 0, Flag::none},
    {"   固定资产清理", 23, Flag::none, "", 0, Flag::none},
    {"   生产性生物资产", 24, Flag::none, "所有者权益（或股东权益）", 0, Flag::heading},
    {"   无形资产", 25, Flag::none, "    实收资本（或股本）", 48, Flag::none},
    {"   开发支出", 26, Flag::none, "    资本公积", 49, Flag::none},
    {"   长期待摊费用", 27, Flag::none, "    盈余公积", 50, Flag::none},
    {"   其他非流动资产", 28, Flag::none, "    未分配利润", 51, Flag::none},
    {"   非流动资产合计", 29, Flag::total, "    所有者权益（或股东权益）合计", 52, Flag::total},
    {"资产合计", 30, Flag::total, "负债和所有者权益（或股东权益）", 53, Flag::total},
}};

// Differences up to this size are rounding noise and left alone.
constexpr double kPlugTolerance = 0.005;

// One code's part in the profit and loss not yet carried over: adds to income or expense.
void addUnclosed(std::string_view code, std::string_view name, double debit, double credit, double& income,
                 double& expense) {
    // These are production and construction cost subjects, which are skipped entirely. They count
    // as neither income nor expense, even when their code or name would otherwise match.
    static const Words kSkip = {"生产成本", "制造费用", "劳务成本", "工程施工", "机械作业"};
    static const Words kIncomeCodes = {"5001", "5051", "6001", "6051", "5111", "6111", "5301", "6301"};
    static const Words kIncomeNames = {"主营业务收入", "其他业务收入", "投资收益", "营业外收入"};
    // Checked only after income has had its chance. It keeps, for example, 应交所得税 out of expense,
    // although its name contains the expense word 所得税.
    static const Words kNotExpense = {"个人", "应交", "应付"};
    static const Words kExpenseCodes = {"5401", "5402", "5403", "5601", "5602", "5603", "5711", "5801",
                                        "6401", "6402", "6403", "6601", "6602", "6603", "6711", "6801"};
    static const Words kExpenseNames = {"主营业务成本", "其他业务成本", "税金及附加", "销售费用", "管理费用",
                                        "财务费用",     "营业外支出",   "所得税费用", "所得税"};
    // A 研发支出 subject counts only when its name also holds 研究费用. Every other 研发支出 subject is left
    // out of both income and expense.
    static const Words kResearch = {"研发支出"};
    static const Words kResearchCost = {"研究费用"};
    if (containsAny(name, kSkip)) return;
    const bool research = containsAny(name, kResearch);
    if (research && !containsAny(name, kResearchCost)) return;
    // 生产成本 was skipped above, so only 研发支出 can keep a code out of income here.
    if (!research && (startsWithAny(code, kIncomeCodes) || containsAny(name, kIncomeNames))) {
        // Income is credit minus debit: a credit of 1000 with a debit of 0 adds 1000.
        income += credit - debit;
        return;
    }
    // A research-cost subject reaches this point too. It counts as expense only through an expense
    // code or name, such as 管理费用 in its name.
    if (containsAny(name, kNotExpense)) return;
    // Expense is debit minus credit: a debit of 600 with a credit of 100 adds 500.
    if (startsWithAny(code, kExpenseCodes) || containsAny(name, kExpenseNames)) expense += debit - credit;
}

// Every line of one column (index = row number), after plugs and the retained-earnings choice.
std::array<double, 54> computeColumn(const voucher_internal::LiveBook& codes, const Column& col, const std::vector<int>& counted) {
    // Zero-initialised, so index 0 and any number no rule or formula writes stay 0.
    std::array<double, 54> v{};
    auto bal = [&](const BsRule& r) {
        double sum = 0;
        // The ids come from both columns, so has() skips any id this column lacks.
        for (int id : counted) {
            if (!col.has(id)) continue;
            const auto code = codes.text(id);
            const auto name = col.name(id);
            // Checked before the code test, so nameNone vetoes prefix hits as well as name hits.
            if (containsAny(name, r.nameNone)) continue;
            const bool prefixHit = startsWithAny(code, r.prefixes);
            const bool nameHit = containsAny(name, r.names);
            bool counts;
            if (r.requireName)
                counts = nameHit;
            else
                counts = (prefixHit || nameHit) && !(prefixHit && !nameHit && containsAny(name, r.nameExcludeIfPrefixOnly));
            if (counts) sum += r.creditSide ? col.credit(id) - col.debit(id) : col.debit(id) - col.credit(id);
        }
        return sum;
    };
    // Each rule has its own number, so no rule overwrites another's line.
    for (const auto& r : bsRules()) v[static_cast<size_t>(r.no)] = bal(r);
    v[9] += v[11];  // 存货 holds 在产品

    auto apply = [&](const BsFormula& f) {
        double sum = 0;
        for (int t : f.terms) sum += t < 0 ? -v[static_cast<size_t>(-t)] : v[static_cast<size_t>(t)];
        v[static_cast<size_t>(f.no)] = sum;
    };
    for (const auto& f : bsFormulas()) apply(f);

    // Balances no line catches go to the "other" lines so that the totals match the books.
    static const Words kProductionCodes = {"4001", "5001"};
    static const Words kProductionNames = {"生产成本", "在产品"};
    double trialAsset = 0;
    double trialLiab = 0;
    double income = 0;
    double expense = 0;
    // The trial totals ignore the rules. Every 1xxx code counts as an asset (debit minus credit),
    // and every 2xxx code counts as a liability (credit minus debit).
    for (int id : counted) {
        if (!col.has(id)) continue;
        const auto code = codes.text(id);
        const auto name = col.name(id);
        const double d = col.debit(id);
        const double c = col.credit(id);
        if (code.starts_with("1") ||
            (startsWithAny(code, kProductionCodes) && containsAny(name, kProductionNames)))
            trialAsset += d - c;
        if (code.starts_with("2")) trialLiab += c - d;
        addUnclosed(code, name, d, c, income, expense);
    }
    const double assetDiff = trialAsset - v[30];
    if (std::abs(assetDiff) > kPlugTolerance) {
        v[14] += assetDiff;
        v[15] += assetDiff;
        v[30] += assetDiff;
    }
    // The same plug for liabilities: any gap goes into 40, 41 and 47 together.
    const double liabDiff = trialLiab - v[47];
    if (std::abs(liabDiff) > kPlugTolerance) {
        v[40] += liabDiff;
        v[41] += liabDiff;
        v[47] += liabDiff;
    }

    // Retained earnings: the booked figure unless the books do not balance, then the balancing one.
    const double booked = v[51] + (income - expense);
    const double balancing = v[30] - v[47] - v[48] - v[49] - v[50];
    v[51] = std::abs(booked - balancing) > kPlugTolerance ? balancing : booked;
    v[52] = v[48] + v[49] + v[50] + v[51];
    v[53] = v[47] + v[52];
    return v;
}

}  // namespace

// Sums entry amounts per subject code, keeping the debit and credit sides apart. beforePeriod is
// an exclusive upper bound and throughPeriod an inclusive one; either may be absent. Periods are
// compared as strings.
LocalLedger::PlAggMap LocalLedger::_aggregateNetBalances(const std::vector<LocalVoucher>& vouchers,
                                                         const std::optional<std::string>& beforePeriod,
                                                         const std::optional<std::string>& throughPeriod) {
    PlAggMap out;
    for (const auto& v : vouchers) {
        if (beforePeriod && !(v.period < *beforePeriod)) continue;
        if (throughPeriod && v.period > *throughPeriod) continue;
        for (const auto& e : v.entries) {
            const double amount = stmt::parseLineAmount(e.amount);
            // A zero amount neither creates an entry nor renames one.
            if (amount == 0) continue;
            PlAgg* agg = out.find(e.class_id);
            if (!agg) {
                // After the insert, find is called again to get a pointer into the map.
                out.insert(e.class_id, PlAgg{e.class_name, 0, 0});
                agg = out.find(e.class_id);
            }
            // A later non-empty name overwrites an earlier one, so the last named entry for a code
            // wins.
            if (!e.class_name.empty()) agg->name = e.class_name;
            (e.class_side != 0 ? agg->credit : agg->debit) += amount;
        }
    }
    return out;
}

// Only the listed codes are looked up, and codes absent from the map are skipped. The result is
// income minus expense, so a positive value is a profit.
double LocalLedger::_unclosedProfitLossNet(const PlAggMap& map, const std::vector<std::string>& codes) {
    double income = 0;
    double expense = 0;
    for (const auto& code : codes) {
        const PlAgg* agg = map.find(code);
        if (!agg) continue;
        addUnclosed(code, agg->name, agg->debit, agg->credit, income, expense);
    }
    return income - expense;
}

BalanceSheetReport LocalLedger::_buildBalanceSheet(std::string_view anchor, ReportGranularity granularity,
                                                  const std::string& taxId) {
    const std::string a = PeriodUtil::normalize(anchor);
    // An anchor that normalises to empty stops the report with an error.
    if (a.empty()) throw LedgerError("请选择有效的会计期间");
    // The last month of the anchor's month, quarter or year.
    const std::string endPeriod = PeriodUtil::expandGranularity(a, granularity).back();
    // January of the anchor's year. The start column takes months strictly before it, so it shows
    // the position at the close of the previous year.
    const std::string startPeriod = PeriodUtil::makePeriod(PeriodUtil::yearOf(a), 1);

    voucher_internal::SumsBook sums = voucher_internal::readSums(db(), taxId, endPeriod);
    voucher_internal::LiveBook& book = sums.texts;

    // One pass: the end column takes the months through the end period, the start column those
    // before the anchor's year. Zero amounts name nothing and create nothing.
    Column endCol;
    Column startCol;
    stmt::PeriodCache window(book, [&](std::string_view p) {
        // Bit 1 marks the end column and bit 2 the start column. A month before startPeriod
        // carries both bits and feeds both columns.
        return (p <= endPeriod ? 1u : 0u) | (p < startPeriod ? 2u : 0u);
    });
    for (const auto* g : voucher_internal::listedGroups(sums, true)) {
        const unsigned w = window(g->period);
        // Skips months that belong to neither column, and groups with no nonzero lines.
        if (!w || g->nonzero == 0) continue;
        const auto name = book.text(g->name);
        for (Column* col : {&endCol, &startCol}) {
            if (!(w & (col == &endCol ? 1u : 2u))) continue;
            // Each group is added twice to each column it belongs to, once for the debit side and
            // once for the credit side.
            col->add(g->code, name, false, g->debit);
            col->add(g->code, name, true, g->credit);
        }
    }
    // What the company held when its books began, as 科目余额 shows it at each column's month.
    stmt::addOpeningBalances(endCol, book, _openingBalancesApplicable(endPeriod, taxId));
    // The start column gets the opening balances that apply at startPeriod, not at endPeriod.
    stmt::addOpeningBalances(startCol, book, _openingBalancesApplicable(startPeriod, taxId));
    std::vector<int> all = endCol.order();
    // The subject lists of both columns are joined, so both columns are computed over the same
    // ids.
    all.insert(all.end(), startCol.order().begin(), startCol.order().end());
    const std::vector<int> counted = ownCodeIds(all);

    // Both columns get the same counted list, so the rules judge the same set of subjects at both
    // dates.
    const auto end = computeColumn(book, endCol, counted);
    const auto start = computeColumn(book, startCol, counted);

    BalanceSheetReport report;
    report.endDate = PeriodUtil::periodEndDate(endPeriod);
    report.title = "资产负债表";
    report.formNo = "会小企01表";
    report.rows.reserve(kRows.size());
    // Each row reads both columns at its two line numbers. Heading cells and blank cells read
    // index 0, which is always 0.
    for (const auto& def : kRows) {
        BalanceSheetRow row;
        row.leftName = def.leftName;
        row.leftRowNo = def.leftNo;
        row.leftEnding = end[static_cast<size_t>(def.leftNo)];
        row.leftOpening = start[static_cast<size_t>(def.leftNo)];
        row.leftIsTotal = def.leftFlag == Flag::total;
        row.leftIsHeading = def.leftFlag == Flag::heading;
        row.rightName = def.rightName;
        row.rightRowNo = def.rightNo;
        row.rightEnding = end[static_cast<size_t>(def.rightNo)];
        row.rightOpening = start[static_cast<size_t>(def.rightNo)];
        row.rightIsTotal = def.rightFlag == Flag::total;
        row.rightIsHeading = def.rightFlag == Flag::heading;
        report.rows.push_back(std::move(row));
    }
    return report;
}

}  // namespace tavrino
