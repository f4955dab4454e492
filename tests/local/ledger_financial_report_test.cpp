// The simplified report of the mobile answers, over the subject balances of one month (each code's
// own part once).
#include <gtest/gtest.h>

#include "statement_books.h"
#include "util/errors.h"

namespace tavrino::test {
namespace {

// One expected report line; the amount is compared within 1e-9, the other fields exactly.
struct Want {
    const char* code;
    const char* name;
    double amount;
    int level;
    bool emphasized;
};

// The size assertion comes first so the loop never indexes past a short result; when it fails,
// only this helper returns.
void expectReportLines(const std::vector<ReportLine>& got, const std::vector<Want>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_NEAR(got[i].amount, want[i].amount, 1e-9) << want[i].name;
        EXPECT_EQ(got[i].level, want[i].level) << want[i].name;
        EXPECT_EQ(got[i].emphasized, want[i].emphasized) << want[i].name;
    }
}

class FinancialReportTest : public StatementTest {
protected:
    // Reorders the arguments, since the ledger takes the tax id before the report type.
    std::vector<ReportLine> report(const std::string& period, FinancialReportType type, const std::string& tax) {
        return ledger->buildFinancialReport(period, tax, type);
    }
};

// The February capital of 5000 counts in the balance through March but not in March's income or
// cash flow, and the April sale of 9 counts nowhere.
TEST_F(FinancialReportTest, SmallBusinessChartCompany) {
    const std::string t = "S1";
    post(t, "2024-02", {dr("1002", "银行存款", "5000"), cr("3001", "实收资本", "5000")});
    post(t, "2024-03", {dr("1002", "银行存款", "1000"), cr("5001", "主营业务收入", "1000")});
    // 5602 has a child: its own 100 counts beside the child's 200.
    post(t, "2024-03", {dr("5602", "管理费用", "100"), dr("5602001", "管理费用-办公费", "200"), cr("2202", "应付账款", "300")});
    post(t, "2024-03", {dr("1001", "库存现金", "50"), cr("1002", "银行存款", "50")});
    post(t, "2024-04", {dr("1002", "银行存款", "9"), cr("5001", "主营业务收入", "9")});

    // Income is the 1000 of revenue less 100 + 200 of expense, leaving 700.
    expectReportLines(report("2024-03", FinancialReportType::income, t), {
                                                                       {"一", "营业收入", 1000, 1, false},
                                                                       {"二", "营业成本及费用", 300, 1, false},
                                                                       {"三", "利润总额", 700, 1, true},
                                                                       {"四", "净利润", 700, 1, true},
                                                                   });
    // Assets are 5000 + 1000 in the bank, with the 50 moved from bank to cash leaving the total at
    // 6000; with no carry-over the 700 profit sits in no equity line, so the check line shows 6000
    // − 5300 = 700.
    expectReportLines(report("2024-03", FinancialReportType::balance, t),
                {
                    {"一", "资产合计", 6000, 1, true},
                    {"二", "负债合计", 300, 1, true},
                    {"三", "所有者权益合计", 5000, 1, true},
                    {"四", "负债和所有者权益合计", 5300, 1, true},
                    {"校", "平衡差（资产-权益负债）", 700, 2, false},
                });
    // Inflows are March's debits to cash and bank, 1000 + 50, and outflows the 50 credit; the
    // transfer between them counts on both sides and nets out.
    expectReportLines(report("2024-03", FinancialReportType::cashFlow, t),
                {
                    {"一", "现金流入小计", 1050, 1, false},
                    {"二", "现金流出小计", 50, 1, false},
                    {"三", "现金净增加额", 1000, 1, true},
                    {"注", "简化口径：库存现金/银行存款本期借贷发生额", 0, 2, false},
                });
}

TEST_F(FinancialReportTest, EnterpriseChartSaleBeforeAndAfterCarryOver) {
    const std::string t = "E1";
    post(t, "2024-03", {dr("1002", "银行存款", "1000"), cr("6001", "主营业务收入", "1000")});
    // The anchor is trimmed and cut to its month, as the expandPeriods test shows; income[2] is
    // the profit line.
    auto income = report(" 2024-03-15 ", FinancialReportType::income, t);
    EXPECT_DOUBLE_EQ(income[0].amount, 1000);
    EXPECT_DOUBLE_EQ(income[2].amount, 1000);
    auto balance = report("2024-03", FinancialReportType::balance, t);
    EXPECT_DOUBLE_EQ(balance[0].amount, 1000);
    EXPECT_DOUBLE_EQ(balance[1].amount, 0);
    EXPECT_DOUBLE_EQ(balance[2].amount, 0);
    EXPECT_DOUBLE_EQ(balance[4].amount, 1000);

    // The carry-over is not left out here: the closed month shows no revenue.
    post(t, "2024-03", {dr("6001", "主营业务收入", "1000"), cr("4103", "本年利润", "1000")}, {.resume = "月末损益结转"});
    income = report("2024-03", FinancialReportType::income, t);
    EXPECT_DOUBLE_EQ(income[0].amount, 0);
    EXPECT_DOUBLE_EQ(income[1].amount, 0);
    balance = report("2024-03", FinancialReportType::balance, t);
    EXPECT_DOUBLE_EQ(balance[2].amount, 1000);
    EXPECT_DOUBLE_EQ(balance[4].amount, 0);

    // An unnormalised month matches no voucher month; everything before it is opening.
    income = report("2024-3", FinancialReportType::income, t);
    EXPECT_DOUBLE_EQ(income[0].amount, 0);
    EXPECT_DOUBLE_EQ(report("2024-3", FinancialReportType::balance, t)[0].amount, 1000);
    EXPECT_DOUBLE_EQ(report("2024-3", FinancialReportType::cashFlow, t)[0].amount, 0);

    // An unknown company yields the same four lines, all zero.
    expectReportLines(report("2024-03", FinancialReportType::income, "NONE"), {
                                                                            {"一", "营业收入", 0, 1, false},
                                                                            {"二", "营业成本及费用", 0, 1, false},
                                                                            {"三", "利润总额", 0, 1, true},
                                                                            {"四", "净利润", 0, 1, true},
                                                                        });
    ledger->closeDatabase();
    // Once the database is closed the report throws StateError rather than returning zeros.
    EXPECT_THROW(report("2024-03", FinancialReportType::income, t), StateError);
}

TEST(FinancialReportPeriods, ExpandPeriods) {
    using V = std::vector<std::string>;
    // Surrounding blanks are trimmed and a date is cut to its month; an unnormalised month is kept
    // as given.
    EXPECT_EQ(LocalLedger::expandPeriods(" 2024-03-15 "), V{"2024-03"});
    EXPECT_EQ(LocalLedger::expandPeriods("2024-3"), V{"2024-3"});
    // The seven characters 2, 0, 2, 4, 年, 3, 月 are kept and 份 is dropped.
    EXPECT_EQ(LocalLedger::expandPeriods("2024年3月份"), V{"2024年3月"});  // 7 characters, not bytes
    // An empty period yields one empty string, not an empty list.
    EXPECT_EQ(LocalLedger::expandPeriods(""), V{""});
}

}  // namespace
}  // namespace tavrino::test
