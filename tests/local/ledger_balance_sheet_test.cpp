// Balance sheet: spans, line rules, plugs and the retained-earnings choice, on both charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "statement_books.h"
#include "util/errors.h"

namespace tavrino::test {
namespace {

// Amounts by row number, both sides of the sheet.
struct Sheet {
    // Both columns of the sheet share this map. RowLayout shows left numbers running 1–30 and
    // right numbers 31–53, so no right cell overwrites a left one.
    std::map<int64_t, std::pair<double, double>> byNo;  // no -> (ending, opening)
    // Cells numbered 0, such as headings and the blank right cell beside a sub-item, are skipped,
    // so the map holds only the numbered lines.
    explicit Sheet(const BalanceSheetReport& r) {
        for (const auto& row : r.rows) {
            if (row.leftRowNo > 0) byNo[row.leftRowNo] = {row.leftEnding, row.leftOpening};
            if (row.rightRowNo > 0) byNo[row.rightRowNo] = {row.rightEnding, row.rightOpening};
        }
    }
    // at() throws std::out_of_range for a number the report lacks, so a missing line fails the
    // test instead of reading as 0.
    double end(int no) const { return byNo.at(no).first; }
    double start(int no) const { return byNo.at(no).second; }
};

// Expected ending and opening amounts of one numbered line; any line not listed is expected to be
// 0 in both columns.
struct Expect {
    int no;
    double ending;
    double opening;
};

// Every numbered line: the listed ones as given, all others 0.
void expectLines(const Sheet& s, const std::vector<Expect>& nonZero) {
    // The size check comes first, so a report with missing lines stops here instead of throwing
    // from at() in the loop below.
    ASSERT_EQ(s.byNo.size(), 53u);
    std::map<int, Expect> want;
    // Keyed by line number; if a number is listed twice, the later entry wins.
    for (const auto& e : nonZero) want[e.no] = e;
    for (int no = 1; no <= 53; ++no) {
        const auto it = want.find(no);
        // The 1e-9 tolerance absorbs floating-point sums such as 1234.5 + 100 without hiding any
        // cent-sized difference.
        const double e = it == want.end() ? 0 : it->second.ending;
        const double o = it == want.end() ? 0 : it->second.opening;
        EXPECT_NEAR(s.end(no), e, 1e-9) << "line " << no << " ending";
        EXPECT_NEAR(s.start(no), o, 1e-9) << "line " << no << " opening";
    }
}

class BalanceSheetTest : public StatementTest {
protected:
    // Builds the sheet of one book; the month span and book T1 are the defaults most tests use.
    Sheet sheet(const std::string& anchor, ReportGranularity g = ReportGranularity::month, const std::string& tax = "T1") {
        return Sheet(ledger->buildBalanceSheet(anchor, g, tax));
    }
};

// Small-business chart: 3001 is capital, and the 5xxx codes are profit and loss.
TEST_F(BalanceSheetTest, SmallBusinessChartCompany) {
    const std::string t = "S1";
    post(t, "2023-12", {dr("1002", "银行存款", "10000"), cr("3001", "实收资本", "10000")});
    post(t, "2024-01", {dr("1405", "库存商品", "2000"), cr("2202", "应付账款", "2000")});
    post(t, "2024-01", {dr("1403", "原材料", "500"), cr("1002", "银行存款", "500")});
    post(t, "2024-02", {dr("1122", "应收账款", "1130"), cr("5001", "主营业务收入", "1000"),
                        cr("2221001", "应交税费-销项税额", "130")});
    post(t, "2024-02", {dr("5401", "主营业务成本", "600"), cr("1405", "库存商品", "600")});
    post(t, "2024-02", {dr("4001", "生产成本", "300"), cr("1403", "原材料", "300")});
    post(t, "2024-03", {dr("1601", "固定资产", "3000"), cr("1002", "银行存款", "3000")});
    post(t, "2024-03", {dr("5602", "管理费用", "100"), cr("1602", "累计折旧", "100")});
    post(t, "2024-04", {dr("1001", "库存现金", "50"), cr("1002", "银行存款", "50")});  // after the span

    // The quarter anchored at 2024-02 ends 2024-03-31, so only the April voucher falls outside it.
    const auto report = ledger->buildBalanceSheet("2024-02", ReportGranularity::quarter, t);
    EXPECT_EQ(report.endDate, "2024-03-31");
    EXPECT_EQ(report.title, "资产负债表");
    EXPECT_EQ(report.formNo, "会小企01表");
    expectLines(Sheet(report), {
                                   {1, 6500, 10000},
                                   {4, 1130, 0},
                                   {9, 1900, 0},  // 1403 and 1405, plus 在产品
                                   {10, 200, 0},
                                   {11, 300, 0},  // 4001 生产成本 by its name
                                   {12, 1400, 0},
                                   {15, 9530, 10000},
                                   {18, 3000, 0},
                                   {19, 100, 0},
                                   {20, 2900, 0},
                                   {29, 2900, 0},
                                   {30, 12430, 10000},
                                   {33, 2000, 0},
                                   {36, 130, 0},
                                   {41, 2130, 0},
                                   {47, 2130, 0},
                                   {48, 10000, 10000},  // 4001 生产成本 stays out by 生产
                                   {51, 300, 0},        // revenue 1000 − cost 600 − expense 100, not carried
                                   {52, 10300, 10000},
                                   {53, 12430, 10000},
                               });
}

TEST_F(BalanceSheetTest, EnterpriseChartCompanyWithCarryOver) {
    const std::string t = "E1";
    post(t, "2023-12", {dr("1002", "银行存款", "5000"), cr("4001", "实收资本", "5000")});
    post(t, "2024-05", {dr("1002", "银行存款", "1130"), cr("6001", "主营业务收入", "1000"),
                        cr("2221001", "应交税费-销项税额", "130")});
    post(t, "2024-05", {dr("6602", "管理费用", "300"), cr("2241", "其他应付款", "300")});
    post(t, "2024-05", {dr("6001", "主营业务收入", "1000"), cr("6602", "管理费用", "300"), cr("4103", "本年利润", "700")},
         {.resume = "月末损益结转"});
    post(t, "2024-06", {dr("5001", "生产成本", "200"), cr("2202", "应付账款", "200")});
    post(t, "2024-06", {dr("1002", "银行存款", "1000"), cr("4002", "资本公积", "1000")});

    const auto report = ledger->buildBalanceSheet("2024-06", ReportGranularity::year, t);
    EXPECT_EQ(report.endDate, "2024-12-31");
    expectLines(Sheet(report), {
                                   {1, 7130, 5000},
                                   {9, 200, 0},
                                   {11, 200, 0},
                                   {15, 7330, 5000},
                                   {30, 7330, 5000},
                                   {33, 200, 0},
                                   {36, 130, 0},
                                   {39, 300, 0},
                                   {41, 630, 0},
                                   {47, 630, 0},
                                   {48, 5000, 5000},
                                   {49, 1000, 0},
                                   {51, 700, 0},  // booked on 4103 by the carry-over
                                   {52, 6700, 5000},
                                   {53, 7330, 5000},
                               });
}

TEST_F(BalanceSheetTest, AnchorsSpansAndInvalidAnchor) {
    struct Case {
        const char* anchor;
        ReportGranularity g;
        const char* endDate;
    };
    // Anchors are accepted as YYYY-MM, YYYY/M and the 年/月 form. The quarter holding May ends in
    // June, and February 2024 ends on the 29th because 2024 is a leap year.
    for (const auto& c : {Case{"2024-05", ReportGranularity::month, "2024-05-31"},
                          Case{"2024-05", ReportGranularity::quarter, "2024-06-30"},
                          Case{"2024/5", ReportGranularity::year, "2024-12-31"},
                          Case{"2024年2月", ReportGranularity::month, "2024-02-29"}}) {
        EXPECT_EQ(ledger->buildBalanceSheet(c.anchor, c.g, "T1").endDate, c.endDate) << c.anchor;
    }
    // Closing first shows that the anchor check comes before any database access. Bad anchors
    // still fail with the period message, while a valid anchor reaches the database and raises
    // StateError.
    ledger->closeDatabase();
    for (const char* bad : {"", "2024-13", "abc"}) {
        try {
            ledger->buildBalanceSheet(bad, ReportGranularity::month, "T1");
            FAIL() << bad;
        } catch (const LedgerError& e) {
            EXPECT_STREQ(e.what(), "请选择有效的会计期间");
        }
    }
    EXPECT_THROW(ledger->buildBalanceSheet("2024-05", ReportGranularity::month, "T1"), StateError);
}

// Only book T1 counts. The audited voucher counts, and both voided ones do not, whether or not
// they are in the trash. "1,234.50" reads as 1234.5, and the "abc" and blank amounts add nothing.
TEST_F(BalanceSheetTest, WindowsStatesAndAmountTexts) {
    post("T1", "2023-12", {dr("1002", "银行存款", "1,234.50"), cr("3001", "实收资本", "1,234.50")});
    post("T1", "2024-06", {dr("1002", "银行存款", "100"), cr("3001", "实收资本", "100")}, {.audited = 1});
    post("T1", "2024-06", {dr("1002", "银行存款", "7"), cr("3001", "实收资本", "7")}, {.voided = 1});
    post("T1", "2024-06", {dr("1002", "银行存款", "9"), cr("3001", "实收资本", "9")},
         {.voided = 1, .deletedAt = "2024-07-01T00:00:00.000"});
    post("T1", "2024-06", {dr("1002", "银行存款", "abc"), cr("3001", "实收资本", " ")});
    post("T2", "2024-06", {dr("1002", "银行存款", "5"), cr("3001", "实收资本", "5")});

    const auto june = sheet("2024-06");
    // June ends at 1234.5 + 100 = 1334.5 and opens at the 2023 balance of 1234.5; T2's 5 and the
    // voided 7 and 9 are absent.
    EXPECT_DOUBLE_EQ(june.end(1), 1334.5);
    EXPECT_DOUBLE_EQ(june.start(1), 1234.5);
    EXPECT_DOUBLE_EQ(june.end(48), 1334.5);
    const auto may = sheet("2024-05");
    // May lies before the June voucher, so both columns show only the 2023 balance.
    EXPECT_DOUBLE_EQ(may.end(1), 1234.5);
    EXPECT_DOUBLE_EQ(may.start(1), 1234.5);
    // The ending of 2024 becomes the opening of a sheet in 2025.
    EXPECT_DOUBLE_EQ(sheet("2025-01").start(1), 1334.5);
}

TEST_F(BalanceSheetTest, RowLayout) {
    const auto r = ledger->buildBalanceSheet("2024-01", ReportGranularity::month, "T1");
    // The 32 rows hold 30 left and 23 right numbered lines; headings and the right cell of row 10
    // carry number 0. Leading spaces in names are the indentation and are compared literally.
    ASSERT_EQ(r.rows.size(), 32u);
    EXPECT_EQ(r.rows[0].leftName, "流动资产");
    EXPECT_TRUE(r.rows[0].leftIsHeading && r.rows[0].rightIsHeading);
    EXPECT_EQ(r.rows[10].leftName, "      其中：原材料");
    EXPECT_EQ(r.rows[10].rightName, "");
    EXPECT_EQ(r.rows[10].rightRowNo, 0);
    EXPECT_EQ(r.rows[22].rightName, "负债合计");
    EXPECT_TRUE(r.rows[22].rightIsTotal);
    EXPECT_EQ(r.rows[25].rightName, "所有者权益（或股东权益）");
    EXPECT_TRUE(r.rows[25].rightIsHeading);
    EXPECT_EQ(r.rows[30].rightName, "    所有者权益（或股东权益）合计");
    EXPECT_EQ(r.rows[31].leftName, "资产合计");
    EXPECT_EQ(r.rows[31].rightName, "负债和所有者权益（或股东权益）");
    EXPECT_EQ(r.rows[31].rightRowNo, 53);
    std::vector<int64_t> left;
    std::vector<int64_t> right;
    for (const auto& row : r.rows) {
        if (row.leftRowNo) left.push_back(row.leftRowNo);
        if (row.rightRowNo) right.push_back(row.rightRowNo);
    }
    ASSERT_EQ(left.size(), 30u);
    ASSERT_EQ(right.size(), 23u);
    // Numbers must run without gaps down the rows, left 1–30 and then right 31–53, which together
    // give the 53 lines expectLines checks.
    for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i], int64_t(i + 1));
    for (size_t i = 0; i < right.size(); ++i) EXPECT_EQ(right[i], int64_t(i + 31));
}

TEST_F(BalanceSheetTest, AParentsOwnAmountCountsBesideItsChild) {
    // 1002 has a child: the 500 booked on 1002 itself is cash as well, and no balancing figure
    // takes up a difference.
    post("T1", "2024-01", {dr("1002", "银行存款", "500"), cr("3001", "实收资本", "500")});
    post("T1", "2024-01", {dr("1002001", "银行存款-工行", "800"), cr("3001", "实收资本", "800")});
    const auto s = sheet("2024-01");
    EXPECT_DOUBLE_EQ(s.end(1), 1300);
    EXPECT_DOUBLE_EQ(s.end(30), 1300);
    EXPECT_DOUBLE_EQ(s.end(48), 1300);
    EXPECT_DOUBLE_EQ(s.end(51), 0);
    EXPECT_DOUBLE_EQ(s.end(53), 1300);
}

TEST_F(BalanceSheetTest, PlugsTakeUncaughtAndDoubleCountedBalances) {
    // An allowance no line catches lowers the other current assets.
    post("T1", "2024-01", {dr("1002", "银行存款", "1000"), cr("3001", "实收资本", "1000")});
    post("T1", "2024-01", {dr("5711", "营业外支出", "100"), cr("1231", "坏账准备", "100")});
    auto s = sheet("2024-01");
    EXPECT_DOUBLE_EQ(s.end(14), -100);
    EXPECT_DOUBLE_EQ(s.end(15), 900);
    EXPECT_DOUBLE_EQ(s.end(30), 900);
    EXPECT_DOUBLE_EQ(s.end(51), -100);
    EXPECT_DOUBLE_EQ(s.end(53), 900);

    // A 1122 leaf named 银行存款 is caught twice; the plug takes the excess back out.
    post("T2", "2024-01", {dr("1122", "银行存款", "300"), cr("2202", "应付账款", "300")});
    s = sheet("2024-01", ReportGranularity::month, "T2");
    EXPECT_DOUBLE_EQ(s.end(1), 300);
    EXPECT_DOUBLE_EQ(s.end(4), 300);
    EXPECT_DOUBLE_EQ(s.end(14), -300);
    EXPECT_DOUBLE_EQ(s.end(30), 300);
    EXPECT_DOUBLE_EQ(s.end(40), 0);
    EXPECT_DOUBLE_EQ(s.end(47), 300);
    EXPECT_DOUBLE_EQ(s.end(53), 300);

    // A liability no line catches goes to other current liabilities.
    post("T3", "2024-01", {dr("1002", "银行存款", "40"), cr("2601", "预计负债", "40")});
    s = sheet("2024-01", ReportGranularity::month, "T3");
    EXPECT_DOUBLE_EQ(s.end(40), 40);
    EXPECT_DOUBLE_EQ(s.end(41), 40);
    EXPECT_DOUBLE_EQ(s.end(47), 40);
}

TEST_F(BalanceSheetTest, PlugToleranceIsStrict) {
    post("T1", "2024-01", {dr("5711", "营业外支出", "0.005"), cr("1231", "坏账准备", "0.005")});
    post("T2", "2024-01", {dr("5711", "营业外支出", "0.0051"), cr("1231", "坏账准备", "0.0051")});
    EXPECT_DOUBLE_EQ(sheet("2024-01", ReportGranularity::month, "T1").end(14), 0);
    const auto s = sheet("2024-01", ReportGranularity::month, "T2");
    EXPECT_DOUBLE_EQ(s.end(14), -0.0051);
    EXPECT_DOUBLE_EQ(s.end(30), -0.0051);
}

TEST_F(BalanceSheetTest, NameRulesOfSharedCodes) {
    struct Case {
        // The single line posted for the case; its code, name and amount text also feed the
        // counterpart and the failure messages.
        Ln line;
        std::vector<int> lines;  // lines that show the 100
        // 0 for the capital cases, whose 100 sits on the equity side.
        double trialAssetPart;   // what reaches line 30 via the lines or the plug
    };
    const std::vector<Case> cases = {
        {dr("4001", "实收资本", "-100"), {48}, 0},  // credit balance of 100
        {dr("4001", "生产成本", "100"), {9, 11}, 100},
        {dr("4001", "", "-100"), {48}, 0},
        {dr("1405", "发出商品", "100"), {9}, 100},
        {dr("1601", "固定资产清理", "100"), {23}, 100},
        {dr("1405", "库存商品", "100"), {9, 12}, 100},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own book, N1 to N6, so the balances of earlier cases never mix in.
        const std::string tax = "N" + std::to_string(++n);
        // The counterpart lands on a subject no line or trial total catches.
        post(tax, "2024-01", {c.line, cr("9999", "其他", c.line.amount)});
        const auto s = sheet("2024-01", ReportGranularity::month, tax);
        // Only these six lines are checked; any of them outside c.lines must be 0.
        for (int no : {9, 11, 12, 18, 23, 48}) {
            const bool shown = std::find(c.lines.begin(), c.lines.end(), no) != c.lines.end();
            EXPECT_DOUBLE_EQ(s.end(no), shown ? 100 : 0) << c.line.code << " " << c.line.name << " line " << no;
        }
        EXPECT_DOUBLE_EQ(s.end(30), c.trialAssetPart) << c.line.name;
    }
}

TEST_F(BalanceSheetTest, UnclosedProfitAndUnbalancedBooks) {
    post("T1", "2024-01", {dr("1002", "银行存款", "1000"), cr("6001", "主营业务收入", "1000")});
    post("T1", "2024-01", {dr("6602", "管理费用", "300"), cr("1002", "银行存款", "300")});
    post("T1", "2024-01", {dr("1002", "银行存款", "50"), cr("4103", "本年利润", "50")});
    post("T1", "2024-01", {dr("6401", "主营业务成本", "120"), dr("6711", "营业外支出", "5"),
                           dr("6602001", "管理费用-研发支出-研究费用", "40"), cr("1002", "银行存款", "165")});
    post("T1", "2024-01", {dr("1002", "银行存款", "30"), cr("6301", "营业外收入", "30")});
    // Not yet carried: 1000 + 30 − 300 − 120 − 5 − 40 = 565, counting the 40 on the 管理费用 child.
    // The 50 credited straight to 4103 is added on top.
    auto s = sheet("2024-01");
    EXPECT_DOUBLE_EQ(s.end(51), 615);  // 50 booked + 565 not yet carried
    EXPECT_DOUBLE_EQ(s.end(53), 615);
    // The walk over the listed vouchers, kept as the oracle of the lean path's profit not yet carried.
    const auto walked = LocalLedger::_aggregateNetBalances(ledger->listVouchers("T1"), std::nullopt, std::string("2024-01"));
    std::vector<std::string> codes;
    // Every aggregated code is passed, so no subject of the walk is left out of the net.
    for (const auto& [code, agg] : walked.items()) codes.push_back(code);
    EXPECT_DOUBLE_EQ(s.end(51), 50 + LocalLedger::_unclosedProfitLossNet(walked, codes));

    // A voucher whose sides differ: line 51 becomes the balancing figure.
    post("T2", "2024-01", {dr("1002", "银行存款", "1000"), cr("3001", "实收资本", "900")});
    s = sheet("2024-01", ReportGranularity::month, "T2");
    EXPECT_DOUBLE_EQ(s.end(51), 100);
    EXPECT_DOUBLE_EQ(s.end(53), s.end(30));
    EXPECT_DOUBLE_EQ(s.end(30), 1000);

    // Empty books: a sheet of zeros.
    expectLines(sheet("2024-01", ReportGranularity::month, "NONE"), {});
}

// Builds a voucher entry. In the cases below, side 0 is debit and side 1 is credit, and the amount
// stays text so the aggregation's parsing of commas and zero is exercised.
LocalVoucherEntry sheetEntry(std::string code, std::string name, int64_t side, std::string amount) {
    LocalVoucherEntry e;
    e.class_id = std::move(code);
    e.class_name = std::move(name);
    e.class_side = side;
    e.amount = std::move(amount);
    return e;
}

TEST_F(BalanceSheetTest, StoredOpeningBalancesCountFromTheirMonth) {
    // Books that began in 2024-02 with the previous books' balances, then one expense.
    auto& d = ledger->db();
    // Arguments are book, code, name, debit, credit and the month the balance is dated; January,
    // before that month, yields a sheet of zeros.
    seedOpening(d, "T1", "1001", "库存现金", 2000, 0, "2024-02");
    seedOpening(d, "T1", "1002", "银行存款", 120000, 0, "2024-02");
    seedOpening(d, "T1", "1122", "应收账款", 30000, 0, "2024-02");
    seedOpening(d, "T1", "2202", "应付账款", 0, 52000, "2024-02");
    seedOpening(d, "T1", "3001", "实收资本", 0, 100000, "2024-02");
    post("T1", "2024-02", {dr("5602", "管理费用", "100"), cr("1002", "银行存款", "100")});

    // Before the books began nothing applies.
    expectLines(sheet("2024-01"), {});
    const std::vector<Expect> held = {{1, 121900, 0}, {4, 30000, 0},  {15, 151900, 0}, {30, 151900, 0},
                                      {33, 52000, 0}, {41, 52000, 0}, {47, 52000, 0},   {48, 100000, 0},
                                      {51, -100, 0},  {52, 99900, 0}, {53, 151900, 0}};
    expectLines(sheet("2024-02"), held);
    // The quarter through March holds the same amounts because nothing is posted after February.
    expectLines(sheet("2024-03", ReportGranularity::quarter), held);
    // The next year opens with them as well.
    std::vector<Expect> nextYear;
    for (const auto& e : held) nextYear.push_back({e.no, e.ending, e.ending});
    // In 2025 each line opens at its 2024 ending and, with no 2025 postings, ends there too.
    expectLines(sheet("2025-01"), nextYear);
}

TEST(BalanceSheetHelpers, AggregateAndUnclosedProfit) {
    // Periods run newest first, not in order, so the period bounds have to filter rather than rely
    // on position.
    std::vector<LocalVoucher> vs(3);
    vs[0].period = "2024-02";
    vs[0].entries = {sheetEntry("6001", "", 1, "100")};
    vs[1].period = "2024-01";
    vs[1].entries = {sheetEntry("6001", "主营业务收入", 1, "1,000"),
                     sheetEntry("6602", "管理费用", 0, "0")};
    vs[2].period = "2023-12";
    vs[2].entries = {sheetEntry("5301", "研发支出-研究费用", 0, "40"),
                     sheetEntry("6602", "研发支出", 0, "30"),
                     sheetEntry("6603", "应交个人所得税", 0, "20")};
    // The second bound is inclusive: 2024-01 keeps vs[1] and vs[2] and drops vs[0], so 6001's
    // credit is 1000, not 1100.
    auto through = LocalLedger::_aggregateNetBalances(vs, std::nullopt, std::string("2024-01"));
    ASSERT_EQ(through.size(), 4u);
    // 6001 comes first although 5301 sorts lower, so items follow the order in which codes appear
    // in the input, not code order.
    EXPECT_EQ(through.items()[0].first, "6001");
    EXPECT_DOUBLE_EQ(through.find("6001")->credit, 1000);
    EXPECT_EQ(through.find("6602")->name, "研发支出");  // the zero line named nothing
    auto all = LocalLedger::_aggregateNetBalances(vs);
    EXPECT_DOUBLE_EQ(all.find("6001")->credit, 1100);
    // vs[0] gives 6001 an empty name, which does not replace 主营业务收入.
    EXPECT_EQ(all.find("6001")->name, "主营业务收入");
    // The first bound is exclusive: 2024-01 keeps only vs[2] of 2023-12, so 5301 is present and
    // 6001 is not.
    EXPECT_TRUE(LocalLedger::_aggregateNetBalances(vs, std::string("2024-01")).contains("5301") &&
                !LocalLedger::_aggregateNetBalances(vs, std::string("2024-01")).contains("6001"));

    // Income 1100; 研发支出 alone is skipped; with 研究费用 it is never income, even under the
    // income code 5301, and no expense code or word catches it there; 个人 keeps 6603 out.
    EXPECT_DOUBLE_EQ(LocalLedger::_unclosedProfitLossNet(all, {"6001", "6602", "5301", "6603"}), 1100);
    // Values are name, debit and credit. The −45 is −40 for the 研究费用 expense and −5 for 6711; 5001
    // 生产成本 adds nothing, and 9999, which is absent from the map, is ignored.
    LocalLedger::PlAggMap m;
    m.insert("6602001", {"管理费用-研发支出-研究费用", 40, 0});
    m.insert("5001", {"生产成本", 10, 0});
    m.insert("6711", {"营业外支出", 5, 0});
    EXPECT_DOUBLE_EQ(LocalLedger::_unclosedProfitLossNet(m, {"6602001", "5001", "6711", "9999"}), -45);
}

}  // namespace
}  // namespace tavrino::test
