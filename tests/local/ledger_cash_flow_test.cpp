// Cash-flow statement: counterpart spreading, the classifier, cash balances and the gap
// alignment, on both charts.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "statement_books.h"
#include "util/errors.h"

namespace tavrino::test {
namespace {

// Expected figures for one numbered row: ytd is the statement's first amount column and period its
// second, which is the period, the quarter or the previous year depending on the report.
struct CashFlowExpect {
    int row;
    double ytd;
    double period;
};

// Every numbered row: the listed ones as given, all others 0; headings always 0 and bold.
void expectRows(const CashFlowStatementReport& r, const std::vector<CashFlowExpect>& nonZero) {
    // Twenty-five lines in all: at least 22 numbered rows plus headings with rowNo 0; the final
    // check on next allows exactly 22 numbered rows, which leaves three headings.
    ASSERT_EQ(r.lines.size(), 25u);
    std::map<int, CashFlowExpect> want;
    // If a row is listed twice, the later entry wins.
    for (const auto& e : nonZero) want[e.row] = e;
    int next = 1;
    for (const auto& line : r.lines) {
        if (line.rowNo == 0) {
            EXPECT_TRUE(line.bold);
            EXPECT_EQ(line.ytdAmount, 0);
            EXPECT_EQ(line.periodAmount, 0);
            continue;
        }
        // Rows must run 1, 2, 3… in order; the first gap or repeat stops the check, so a wrong
        // entry is not also reported against every row after it.
        ASSERT_EQ(line.rowNo, next++);
        const auto it = want.find(line.rowNo);
        EXPECT_NEAR(line.ytdAmount, it == want.end() ? 0 : it->second.ytd, 1e-9) << "row " << line.rowNo << " ytd";
        EXPECT_NEAR(line.periodAmount, it == want.end() ? 0 : it->second.period, 1e-9)
            << "row " << line.rowNo << " period";
    }
    // next is 23 only after rows 1 to 22 have each been seen once.
    EXPECT_EQ(next, 23);
}

class CashFlowTest : public StatementTest {
protected:
    CashFlowStatementReport build(const std::string& anchor, ReportGranularity g = ReportGranularity::month,
                                  const std::string& tax = "T1") {
        return ledger->buildCashFlowStatement(anchor, g, tax);
    }
    // Looks a row up by its number; a missing row throws, so the test fails with an exception
    // rather than reading a wrong line.
    static const IncomeStatementLine& row(const CashFlowStatementReport& r, int no) {
        for (const auto& l : r.lines)
            if (l.rowNo == no) return l;
        throw std::out_of_range("row");
    }
};

// Cash accounts 1001 and 1002; other codes are spread against the cash lines of their voucher. The
// December capital only sets the opening balances, and the March receipt falls outside both
// columns.
TEST_F(CashFlowTest, SmallBusinessChartCompanyMonth) {
    const std::string t = "S1";
    post(t, "2023-12", {dr("1002", "银行存款", "10000"), cr("3001", "实收资本", "10000")});
    post(t, "2024-01", {dr("1002", "银行存款", "1130"), cr("5001", "主营业务收入", "1000"),
                        cr("2221001", "应交税费-销项税额", "130")});
    post(t, "2024-02", {dr("2221002", "应交税费-应交增值税", "500"), cr("1002", "银行存款", "500")});
    post(t, "2024-02", {dr("1002", "银行存款", "1000"), cr("1122", "应收账款", "600"), cr("2203", "预收账款", "400")});
    // Cash moved between two cash accounts: no flow on any row, and the balances are unchanged.
    post(t, "2024-02", {dr("1001", "库存现金", "200"), cr("1002", "银行存款", "200")});
    post(t, "2024-02", {dr("5603001", "财务费用-利息费用", "30"), cr("1002", "银行存款", "30")});
    post(t, "2024-02", {dr("1002", "银行存款", "5"), cr("5603002", "财务费用-利息收入", "5")});
    post(t, "2024-02", {dr("5603003", "财务费用-手续费", "2"), cr("1002", "银行存款", "2")});
    post(t, "2024-02", {dr("5602001", "管理费用-社保费", "300"), cr("1002", "银行存款", "300")});
    post(t, "2024-02", {dr("2241001", "其他应付款-社保", "100"), cr("1002", "银行存款", "100")});
    post(t, "2024-02", {dr("1601", "固定资产", "2000"), cr("1002", "银行存款", "2000")});
    post(t, "2024-02", {dr("1002", "银行存款", "3000"), cr("2001", "短期借款", "3000")});
    post(t, "2024-02", {dr("4001", "生产成本", "50"), cr("1001", "库存现金", "50")});
    // A voucher with no cash line: no flow.
    post(t, "2024-02", {dr("5001", "主营业务收入", "1000"), cr("3103", "本年利润", "1000")}, {.resume = "月末损益结转"});
    post(t, "2024-03", {dr("1002", "银行存款", "999"), cr("5001", "主营业务收入", "999")});

    const auto r = build("2024-02", ReportGranularity::month, t);
    EXPECT_EQ(r.title, "现金流量表");
    EXPECT_EQ(r.periodColumnLabel, "本期金额");
    EXPECT_EQ(r.periodLabel, "2024年2月");
    EXPECT_EQ(r.formNo, "会小企03表");
    // Row 1 ytd: January 1130 plus February's 600 + 400 gives 2130. Row 7 period: inflows 1000 + 5
    // = 1005, less outflows 300 + 500 + 152 = 952, gives 53. Row 20: 53 − 2000 + 2970 = 1023. Row
    // 21 period is the balance at February's start, 10000 + 1130 = 11130, and row 22 is 11130 +
    // 1023 = 12153.
    expectRows(r, {
                      {1, 2130, 1000},  // the output tax is no chosen counterpart
                      {2, 5, 5},        // interest received
                      {4, 300, 300},    // 管理费用-社保费
                      {5, 500, 500},    // all counterparts are tax: used as they are
                      {6, 152, 152},    // fee 2, 其他应付款-社保 100, 4001 生产成本 50
                      {7, 1183, 53},
                      {12, 2000, 2000},
                      {13, -2000, -2000},
                      {14, 3000, 3000},
                      {17, 30, 30},
                      {19, 2970, 2970},
                      {20, 2153, 1023},
                      {21, 10000, 11130},
                      {22, 12153, 12153},
                  });
}

// For a May anchor, the quarter column covers April to June and the ytd column January to June.
TEST_F(CashFlowTest, EnterpriseChartCompanyQuarterWithGap) {
    const std::string t = "E1";
    post(t, "2024-01", {dr("1002", "银行存款", "50"), cr("6001", "主营业务收入", "50")});
    post(t, "2024-04", {dr("1002", "银行存款", "5000"), cr("4001", "实收资本", "5000")});
    post(t, "2024-04", {dr("1002", "银行存款", "1130"), cr("6001", "主营业务收入", "1000"),
                        cr("2221001", "应交税费-销项税额", "130")});
    post(t, "2024-05", {dr("6602001", "管理费用-工资", "800"), cr("1002", "银行存款", "800")});
    post(t, "2024-05", {dr("1511", "长期股权投资", "1000"), cr("1002", "银行存款", "1000")});
    post(t, "2024-06", {dr("1002", "银行存款", "120"), cr("6111", "投资收益", "120")});
    post(t, "2024-06", {dr("2232", "应付利润", "300"), cr("1002", "银行存款", "300")});
    post(t, "2024-06", {dr("1405", "库存商品", "400"), dr("2221002", "应交税费-进项税额", "52"),
                        cr("1002", "银行存款", "452")});
    // Cash falls 100, yet row 1 takes the amount as +100, so the columns miss the cash change by
    // 200.
    post(t, "2024-06", {dr("1002", "银行存款", "-100"), cr("6001", "主营业务收入", "-100")});  // red receipt
    post(t, "2024-06", {dr("1002", "银行存款", "60"), cr("6301", "营业外收入", "0")}, {.resume = "收到补贴"});

    // Row 7 period: inflows 1230 + 60 = 1290, outflows 452 + 800 + 200 = 1452, giving −162; adding
    // January's 50 gives ytd −112. Row 20 ytd: −112 − 880 + 4700 = 3708.
    const auto r = build("2024-05", ReportGranularity::quarter, t);
    EXPECT_EQ(r.title, "现金流量表季报");
    EXPECT_EQ(r.periodColumnLabel, "本季金额");
    EXPECT_EQ(r.periodLabel, "2024年第2季度");
    expectRows(r, {
                      {1, 1280, 1230},  // absolute amounts: the red receipt adds 100
                      {2, 60, 60},      // no amount on the counterparts: classified by the summary
                      {3, 452, 452},    // the input tax follows the goods
                      {4, 800, 800},
                      {6, 200, 200},    // the gap of the red receipt
                      {7, -112, -162},
                      {9, 120, 120},
                      {11, 1000, 1000},
                      {13, -880, -880},
                      {15, 5000, 5000},
                      {18, 300, 300},
                      {19, 4700, 4700},
                      {20, 3708, 3658},
                      {21, 0, 50},
                      {22, 3708, 3708},
                  });
}

// The capital of 2022 enters only the opening balances: 100 before 2023 and 140 before 2024.
TEST_F(CashFlowTest, YearReportUsesThePreviousYearWithItsOwnBalances) {
    post("T1", "2022-12", {dr("1002", "银行存款", "100"), cr("3001", "实收资本", "100")});
    post("T1", "2023-03", {dr("1002", "银行存款", "40"), cr("5001", "主营业务收入", "40")});
    post("T1", "2024-03", {dr("1002", "银行存款", "7"), cr("5001", "主营业务收入", "7")});
    post("T1", "2024-12", {dr("5001", "主营业务收入", "47"), cr("3103", "本年利润", "47")}, {.resume = "年度利润结转"});
    // A year report anchored in any month of 2024 reports all of 2024, and its second column is
    // 2023 with that year's own opening and closing cash.
    const auto r = build("2024-02", ReportGranularity::year);
    EXPECT_EQ(r.title, "现金流量表年报");
    EXPECT_EQ(r.periodColumnLabel, "上年金额");
    EXPECT_EQ(r.periodLabel, "2024年度");
    // The December carry-forward has no cash line, so it adds nothing.
    expectRows(r, {
                      {1, 7, 40},
                      {7, 7, 40},
                      {20, 7, 40},
                      {21, 140, 100},
                      {22, 147, 140},
                  });
}

// Gaps between the classified net and the real cash change are realigned into row 2 or row 6. The
// cases below show that a gap of 0.004 is left as it is and one of 0.005 is aligned.
TEST_F(CashFlowTest, RedReceiptAndGapTolerance) {
    post("T1", "2024-03", {dr("1002", "银行存款", "-100"), cr("6001", "主营业务收入", "-100")});
    auto r = build("2024-03");
    EXPECT_DOUBLE_EQ(row(r, 1).periodAmount, 100);
    EXPECT_DOUBLE_EQ(row(r, 6).periodAmount, 200);
    EXPECT_DOUBLE_EQ(row(r, 7).periodAmount, -100);
    EXPECT_DOUBLE_EQ(row(r, 20).periodAmount, -100);

    // Row 7 keeps +0.002 against a cash change of −0.002: the gap stays unaligned.
    post("T2", "2024-03", {dr("1002", "银行存款", "-0.002"), cr("6001", "主营业务收入", "-0.002")});  // gap 0.004
    r = build("2024-03", ReportGranularity::month, "T2");
    EXPECT_DOUBLE_EQ(row(r, 6).periodAmount, 0);
    EXPECT_DOUBLE_EQ(row(r, 7).periodAmount, 0.002);

    post("T3", "2024-03", {dr("1002", "银行存款", "-0.0025"), cr("6001", "主营业务收入", "-0.0025")});  // gap 0.005
    r = build("2024-03", ReportGranularity::month, "T3");
    EXPECT_DOUBLE_EQ(row(r, 6).periodAmount, 0.005);
    EXPECT_DOUBLE_EQ(row(r, 7).periodAmount, -0.0025);

    // Cash on both sides of one voucher: each side is spread over the counterpart.
    post("T4", "2024-03", {dr("1002", "银行存款", "50"), cr("1002", "银行存款", "50"), cr("6001", "主营业务收入", "10")});
    // Debit 50 is read as an inflow and credit 50 as an outflow against the same revenue line, so
    // the net of 0 matches the unchanged cash and no gap appears.
    r = build("2024-03", ReportGranularity::month, "T4");
    EXPECT_DOUBLE_EQ(row(r, 1).periodAmount, 50);
    EXPECT_DOUBLE_EQ(row(r, 6).periodAmount, 50);
    EXPECT_DOUBLE_EQ(row(r, 7).periodAmount, 0);

    // A red payment: classified as an outflow while cash rose; the negative gap goes to row 2.
    post("T5", "2024-03", {cr("1002", "银行存款", "-30"), cr("6001", "主营业务收入", "30")});
    // Cash rose 30 while the line was taken as a 30 outflow. Row 2 takes 60, so that row 7 becomes
    // 60 − 30 = 30, the real change.
    r = build("2024-03", ReportGranularity::month, "T5");
    EXPECT_DOUBLE_EQ(row(r, 6).periodAmount, 30);
    EXPECT_DOUBLE_EQ(row(r, 2).periodAmount, 60);
    EXPECT_DOUBLE_EQ(row(r, 7).periodAmount, 30);
    EXPECT_DOUBLE_EQ(row(r, 20).periodAmount, 30);
}

// A taxpayer with no vouchers still gets all 25 lines, every figure 0.
TEST_F(CashFlowTest, EmptyBooksAnchorsAndStates) {
    const auto r = build("2024-03", ReportGranularity::month, "NONE");
    expectRows(r, {});
    EXPECT_EQ(r.lines[0].name, "一、经营活动产生的现金流量：");
    EXPECT_EQ(r.lines[7].name, "    经营活动产生的现金流量净额");
    EXPECT_EQ(r.lines[24].name, "五、期末现金余额");

    // "1,000" is read as 1000, and an audited voucher counts.
    post("T1", "2024-03", {dr("1002", "银行存款", "1,000"), cr("6001", "主营业务收入", "1,000")}, {.audited = 1});
    // Voided vouchers, deleted or not, are left out.
    post("T1", "2024-03", {dr("1002", "银行存款", "7"), cr("6001", "主营业务收入", "7")}, {.voided = 1});
    post("T1", "2024-03", {dr("1002", "银行存款", "9"), cr("6001", "主营业务收入", "9")},
         {.voided = 1, .deletedAt = "2024-04-01T00:00:00.000"});
    post("T1", "2024-03", {dr("1001", "库存现金", "10"), cr("1002", "银行存款", "10")});
    // The anchor is also accepted in the form "2024年3月".
    const auto s = build("2024年3月");
    EXPECT_DOUBLE_EQ(row(s, 1).periodAmount, 1000);
    EXPECT_DOUBLE_EQ(row(s, 22).periodAmount, 1000);

    // With the database closed, malformed anchors still throw LedgerError, so the anchor is
    // checked before the database is used; a valid anchor reaches the closed database and throws
    // StateError.
    ledger->closeDatabase();
    for (const char* bad : {"", "2024-13", "abc"}) {
        try {
            build(bad);
            FAIL() << bad;
        } catch (const LedgerError& e) {
            EXPECT_STREQ(e.what(), "请选择有效的会计期间");
        }
    }
    EXPECT_THROW(build("2024-03"), StateError);
}

// Each case gives a subject code, name and direction, and the key it must map to. Several pairs
// differ only in direction or in one word of the name, which pins the order in which the rules are
// tried.
TEST(CashFlowRules, Classifier) {
    using K = CashFlowKey;
    struct Case {
        const char* code;
        const char* name;
        bool inflow;
        K want;
    };
    const std::vector<Case> cases = {
        {"1101", "", true, K::investRecoverIn},
        {"9999", "长期债券", false, K::investPayOut},
        {"6111", "", true, K::investIncomeIn},
        {"9999", "投资收益", false, K::otherOpOut},
        {"1606", "", true, K::disposeAssetIn},
        {"9999", "长期待摊费用", false, K::buyAssetOut},
        {"2501", "", true, K::borrowIn},
        {"9999", "借款", false, K::repayPrincipalOut},
        {"9999", "借款利息", false, K::repayInterestOut},  // 利息 keeps it out of rule 4
        {"9999", "借款利息", true, K::otherOpIn},
        {"9999", "吸收投资", true, K::capitalIn},
        {"3001", "实收资本", false, K::dividendOut},
        {"4001", "", true, K::capitalIn},
        {"4001", "生产成本", false, K::otherOpOut},
        {"3001", "清算", true, K::otherOpIn},  // capital codes need a capital-like name
        {"2231", "", false, K::repayInterestOut},
        {"9999", "应收利息", false, K::otherOpOut},
        {"9999", "利息收入", false, K::otherOpOut},
        {"9999", "利息收入", true, K::otherOpIn},
        {"9999", "分配利润", false, K::dividendOut},
        {"9999", "股利", true, K::otherOpIn},  // outflow-only rule
        {"2203", "", true, K::salesIn},
        {"9999", "劳务", true, K::salesIn},
        {"9999", "劳务", false, K::purchaseOut},
        {"2221", "", false, K::taxOut},
        {"9999", "个人所得税", false, K::taxOut},
        {"2211", "", false, K::payrollOut},
        {"9999", "工资", false, K::payrollOut},
        {"9999", "其他应付款-工资", false, K::otherOpOut},
        {"9999", "社保", false, K::otherOpOut},
        {"9999", "职工社保", false, K::payrollOut},
        {"6602001", "公积金", false, K::payrollOut},
        {"1403", "", false, K::purchaseOut},
        {"9999", "采购", false, K::purchaseOut},
        {"", "", false, K::otherOpOut},
        {"", "", true, K::otherOpIn},
    };
    // On failure, the message names the key actually returned.
    for (const auto& c : cases)
        EXPECT_EQ(LocalLedger::_classifyCashFlow(c.code, c.name, c.inflow), c.want)
            << c.code << " " << c.name << " " << c.inflow << " got " << cashFlowKeyName(
                   LocalLedger::_classifyCashFlow(c.code, c.name, c.inflow));

    // A cash subject is found by its code or by its name alone.
    EXPECT_TRUE(LocalLedger::_isCashSubject("1012001", ""));
    EXPECT_TRUE(LocalLedger::_isCashSubject("9999", "其他货币资金-保证金"));
    EXPECT_FALSE(LocalLedger::_isCashSubject("1122", "应收账款"));
    // "增值税" counts as tax and "增值税滞纳金" does not, yet "未交增值税滞纳" does, so the late-fee name is told
    // apart by more than the words "增值税" and "滞纳".
    EXPECT_TRUE(LocalLedger::_isTaxCounterpart("2221", ""));
    EXPECT_TRUE(LocalLedger::_isTaxCounterpart("9999", "增值税"));
    EXPECT_FALSE(LocalLedger::_isTaxCounterpart("9999", "增值税滞纳金"));
    EXPECT_TRUE(LocalLedger::_isTaxCounterpart("9999", "未交增值税滞纳"));
}

// The walk over the listed vouchers is the oracle of the statement's opening and closing cash.
TEST_F(CashFlowTest, OpeningAndClosingCashAgreeWithTheVoucherWalk) {
    // Only the 1002 and 1001 lines move cash: +1000 in January, −2 in February, +5 in March. The 9
    // accrued with a payable touches no cash.
    post("T1", "2024-01", {dr("1002", "银行存款", "1,000"), cr("6001", "主营业务收入", "1,000")});
    post("T1", "2024-01", {dr("6602", "管理费用", "9"), cr("2241", "其他应付款", "9")});
    post("T1", "2024-02", {dr("6602", "管理费用", "2"), cr("1001", "库存现金", "2")});
    post("T1", "2024-03", {dr("1002", "银行存款", "5"), cr("6001", "主营业务收入", "5")});
    const std::vector<LocalVoucher> vs = ledger->listVouchers("T1");
    for (const std::string anchor : {"2024-01", "2024-02", "2024-03"}) {
        const auto r = build(anchor);
        // _cashBalance(vs, p) is the cash before period p, which matches the opening of the month.
        EXPECT_DOUBLE_EQ(row(r, 21).periodAmount, LocalLedger::_cashBalance(vs, anchor)) << anchor;
        // _cashBalance(vs, nullopt, p) is the cash through period p inclusive, which matches the
        // closing.
        EXPECT_DOUBLE_EQ(row(r, 22).periodAmount, LocalLedger::_cashBalance(vs, std::nullopt, anchor)) << anchor;
        EXPECT_DOUBLE_EQ(row(r, 21).ytdAmount, LocalLedger::_cashBalance(vs, std::string("2024-01"))) << anchor;
    }
    // 1000 − 2 = 998.
    EXPECT_DOUBLE_EQ(row(build("2024-02"), 22).periodAmount, 998);
}

// The opening balances are dated February; only 1001 and 1002001 are cash, so the opening cash is
// 2000 + 120000 = 122000. The receivable and the capital add nothing to it.
TEST_F(CashFlowTest, StoredOpeningCashOpensTheColumnsTheBooksBeginIn) {
    auto& d = ledger->db();
    seedOpening(d, "T1", "1001", "库存现金", 2000, 0, "2024-02");
    seedOpening(d, "T1", "1002001", "银行存款-工行", 120000, 0, "2024-02");
    seedOpening(d, "T1", "1122", "应收账款", 30000, 0, "2024-02");
    seedOpening(d, "T1", "3001", "实收资本", 0, 152000, "2024-02");
    post("T1", "2024-02", {dr("5602", "管理费用", "100"), cr("1002001", "银行存款-工行", "100")});
    post("T1", "2024-03", {dr("1002001", "银行存款-工行", "500"), cr("1122", "应收账款", "500")});

    // No flow is made of the stored balances: the year to date opens with them too.
    expectRows(build("2024-02"), {{6, 100, 100}, {7, -100, -100}, {20, -100, -100}, {21, 122000, 122000},
                                  {22, 121900, 121900}});
    // March opens at 121900 after February's −100 payment. The 500 collected from the receivable
    // lands in row 1, while the ytd column keeps February's 100 in row 6.
    expectRows(build("2024-03"), {{1, 500, 500}, {6, 100, 0}, {7, 400, 500}, {20, 400, 500}, {21, 122000, 121900},
                                  {22, 122400, 122400}});
    // The year before the books began holds no cash.
    expectRows(build("2024-12", ReportGranularity::year), {{1, 500, 0}, {6, 100, 0}, {7, 400, 0}, {20, 400, 0},
                                                           {21, 122000, 0}, {22, 122400, 0}});
    // A January report lies wholly before the books begin, so even its opening cash is 0.
    expectRows(build("2024-01"), {});
}

// In these vouchers, side 0 adds the amount to cash and side 1 subtracts it; only cash codes
// count, so the 6001 line is ignored.
TEST(CashFlowRules, CashBalanceBounds) {
    auto voucher = [](std::string period, std::string code, int64_t side, std::string amount) {
        LocalVoucher v;
        v.period = std::move(period);
        LocalVoucherEntry e;
        e.class_id = std::move(code);
        e.class_side = side;
        e.amount = std::move(amount);
        v.entries.push_back(e);
        return v;
    };
    // The vouchers are not in period order, so the bounds must hold whatever the order.
    const std::vector<LocalVoucher> vs = {voucher("2024-03", "1002", 0, "5"), voucher("2024-02", "1001", 1, "2"),
                                          voucher("2024-01", "1002", 0, "1,000"), voucher("2024-01", "6001", 1, "9")};
    // 5 − 2 + 1000 = 1003.
    EXPECT_DOUBLE_EQ(LocalLedger::_cashBalance(vs), 1003);
    // The lower bound is exclusive: only January's 1000 comes before February.
    EXPECT_DOUBLE_EQ(LocalLedger::_cashBalance(vs, std::string("2024-02")), 1000);
    EXPECT_DOUBLE_EQ(LocalLedger::_cashBalance(vs, std::nullopt, std::string("2024-02")), 998);
    // Nothing precedes January, so the result is 0.
    EXPECT_DOUBLE_EQ(LocalLedger::_cashBalance(vs, std::string("2024-01")), 0);
}

}  // namespace
}  // namespace tavrino::test
