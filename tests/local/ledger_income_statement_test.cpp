// Income statement: columns by granularity, the carry-over filter, main lines and sub-lines with
// their fallback, on both charts.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "statement_books.h"
#include "util/errors.h"

namespace tavrino::test {
namespace {

// One nonzero row: its number, its year-to-date amount and its period amount.
struct IncomeExpect {
    int row;
    double ytd;
    double period;
};

// Every row: the listed ones as given, all others 0.
void expectIncomeRows(const IncomeStatementReport& r, const std::vector<IncomeExpect>& nonZero) {
    // The report always has 32 lines; failing this returns from the helper before any row is read.
    ASSERT_EQ(r.lines.size(), 32u);
    std::map<int, IncomeExpect> want;
    // A row listed twice keeps its last entry.
    for (const auto& e : nonZero) want[e.row] = e;
    for (int i = 0; i < 32; ++i) {
        const auto& line = r.lines[static_cast<size_t>(i)];
        // Lines must be numbered 1 to 32 in order, so a row number also gives its index.
        ASSERT_EQ(line.rowNo, i + 1);
        const auto it = want.find(line.rowNo);
        EXPECT_NEAR(line.ytdAmount, it == want.end() ? 0 : it->second.ytd, 1e-9) << "row " << line.rowNo << " ytd";
        EXPECT_NEAR(line.periodAmount, it == want.end() ? 0 : it->second.period, 1e-9)
            << "row " << line.rowNo << " period";
    }
}

class IncomeStatementTest : public StatementTest {
protected:
    // Defaults to a monthly report for company T1.
    IncomeStatementReport build(const std::string& anchor, ReportGranularity g = ReportGranularity::month,
                                const std::string& tax = "T1") {
        return ledger->buildIncomeStatement(anchor, g, tax);
    }
    // Row numbers start at 1, and at() throws std::out_of_range outside 1 to 32; ytd picks the
    // year-to-date column, otherwise the period column.
    static double row(const IncomeStatementReport& r, int no, bool ytd = false) {
        const auto& l = r.lines.at(static_cast<size_t>(no - 1));
        return ytd ? l.ytdAmount : l.periodAmount;
    }
};

TEST_F(IncomeStatementTest, SmallBusinessChartCompany) {
    const std::string t = "S1";
    // The 2023 sale lies in another year and the June sale after the anchor, so neither reaches
    // any column.
    post(t, "2023-05", {dr("1002", "银行存款", "999"), cr("5001", "主营业务收入", "999")});  // other year
    post(t, "2024-01", {dr("1002", "银行存款", "500"), cr("5001", "主营业务收入", "500")});
    post(t, "2024-05", {dr("1122", "应收账款", "1130"), cr("5001", "主营业务收入", "1000"),
                        cr("2221001", "应交税费-销项税额", "130")});
    post(t, "2024-05", {dr("1122", "应收账款", "-200"), cr("5001", "主营业务收入", "-200")});  // red
    post(t, "2024-05", {dr("5401", "主营业务成本", "600"), cr("1405", "库存商品", "600")});
    post(t, "2024-05", {dr("5403001", "税金及附加-城市维护建设税", "70"), dr("5403002", "税金及附加-房产税及印花税", "30"),
                        cr("2221002", "应交税费-应交税金", "100")});
    post(t, "2024-05", {dr("5601", "销售费用-广告费", "200"), cr("1002", "银行存款", "200")});
    post(t, "2024-05", {dr("5602001", "管理费用-业务招待费", "150"), dr("5602002", "管理费用-研发费用", "50"),
                        cr("1002", "银行存款", "200")});
    post(t, "2024-05", {dr("5603001", "财务费用-利息费用", "200"), cr("1002", "银行存款", "200")});
    post(t, "2024-05", {dr("1002", "银行存款", "50"), cr("5603002", "财务费用-利息收入", "50")});
    post(t, "2024-05", {dr("1002", "银行存款", "80"), cr("5111", "投资收益", "80")});
    post(t, "2024-05", {dr("1002", "银行存款", "300"), cr("5301001", "营业外收入-政府补助", "300")});
    post(t, "2024-05", {dr("5711001", "营业外支出-税收滞纳金", "20"), cr("1002", "银行存款", "20")});
    post(t, "2024-05", {dr("5801", "所得税费用", "100"), cr("2221004", "应交税费-应交所得税", "100")});
    // The carry-over is left out by its summary; counted, it would cancel the month's 800 of
    // revenue.
    post(t, "2024-05", {dr("5001", "主营业务收入", "800"), cr("3103", "本年利润", "800")}, {.resume = "记账：月末损益结转"});
    post(t, "2024-06", {dr("1002", "银行存款", "7"), cr("5001", "主营业务收入", "7")});  // after the anchor

    const auto r = build("2024-05", ReportGranularity::month, t);
    EXPECT_EQ(r.title, "利润表月报");
    EXPECT_EQ(r.periodColumnLabel, "本月金额");
    EXPECT_EQ(r.periodLabel, "2024年5月");
    EXPECT_EQ(r.formNo, "会小企02表");
    // Row 1: period 1000 − 200 = 800, year to date 500 + 800 = 1300; row 21: 1300 − 600 − 100 −
    // 200 − 200 − 150 + 80 = 130, and −370 the same way from 800; row 30 adds 300 and takes 20;
    // row 32 takes the 100 tax.
    expectIncomeRows(r, {
                      {1, 1300, 800},  // red −200 taken as it is
                      {2, 600, 600},
                      {3, 100, 100},
                      {6, 70, 70},
                      {9, 60, 60},  // 房产税及印花税 counted once per word
                      {11, 200, 200},
                      {13, 200, 200},
                      {14, 200, 200},
                      {16, 150, 150},
                      {17, 50, 50},
                      {18, 150, 150},
                      {19, 150, 150},  // 200 interest − 50 interest income
                      {20, 80, 80},
                      {21, 130, -370},
                      {22, 300, 300},
                      {23, 300, 300},
                      {24, 20, 20},
                      {29, 20, 20},
                      {30, 410, -90},
                      {31, 100, 100},  // 应交所得税 left out by 应交
                      {32, 310, -190},
                  });
}

TEST_F(IncomeStatementTest, EnterpriseChartCompanyYearReport) {
    const std::string t = "E1";
    post(t, "2023-06", {dr("1002", "银行存款", "700"), cr("6001", "主营业务收入", "700")});
    post(t, "2023-06", {dr("6801", "所得税费用", "70"), cr("2221", "应交税费", "70")});
    post(t, "2024-03", {dr("1002", "银行存款", "1000"), cr("6001", "主营业务收入", "1000")});
    post(t, "2024-03", {dr("6401", "主营业务成本", "400"), cr("1405", "库存商品", "400")});
    // 6602 has a child: its own 50 counts beside the child's 100.
    post(t, "2024-03", {dr("6602", "管理费用", "50"), dr("6602001", "管理费用-办公费", "100"), cr("1002", "银行存款", "150")});
    post(t, "2024-03", {dr("671101", "罚款支出", "30"), cr("1002", "银行存款", "30")});
    post(t, "2024-03", {dr("1002", "银行存款", "10"), cr("605101", "其他业务收入-营业外罚没", "10")});
    post(t, "2024-03", {dr("1002", "银行存款", "25"), cr("9001", "营业外收入", "25")});
    // The December annual carry-over is filtered by its summary, so the year keeps its 1000 of
    // revenue; the January 2025 sale lies past the year.
    post(t, "2024-12", {dr("6001", "主营业务收入", "1000"), cr("4103", "本年利润", "1000")}, {.resume = "年度利润结转"});
    post(t, "2025-01", {dr("1002", "银行存款", "9"), cr("6001", "主营业务收入", "9")});

    // A year report covers all of 2024 whatever the anchor month, and its period column holds the
    // year before.
    const auto r = build("2024-07", ReportGranularity::year, t);
    EXPECT_EQ(r.title, "利润表年报");
    EXPECT_EQ(r.periodColumnLabel, "上年金额");
    EXPECT_EQ(r.periodLabel, "2024年度");
    // Row 21 is 1000 − 400 − 150 = 450 and row 30 is 450 + 25 − 30 = 445; last year's 700 less 70
    // of tax gives 630; the 10 credited to 605101 shows in no row.
    expectIncomeRows(r, {
                      {1, 1000, 700},
                      {2, 400, 0},
                      {14, 150, 0},
                      {21, 450, 700},
                      {22, 25, 0},  // by its name under a foreign code
                      {24, 30, 0},  // by its code 6711
                      {30, 445, 700},
                      {31, 0, 70},
                      {32, 445, 630},
                  });
}

TEST_F(IncomeStatementTest, QuarterColumnsAndAnchors) {
    post("T1", "2024-01", {dr("1002", "银行存款", "1"), cr("6001", "主营业务收入", "1")});
    post("T1", "2024-04", {dr("1002", "银行存款", "10"), cr("6001", "主营业务收入", "10")});
    post("T1", "2024-06", {dr("1002", "银行存款", "100"), cr("6001", "主营业务收入", "100")});
    post("T1", "2024-07", {dr("1002", "银行存款", "1000"), cr("6001", "主营业务收入", "1000")});
    // All five anchor forms name a month in the second quarter of 2024.
    for (const char* anchor : {"2024-04", "2024-05", "2024/6", "202406", "2024年5月"}) {
        const auto r = build(anchor, ReportGranularity::quarter);
        EXPECT_EQ(r.title, "利润表季报");
        EXPECT_EQ(r.periodColumnLabel, "本季金额");
        EXPECT_EQ(r.periodLabel, "2024年第2季度");
        // April's 10 and June's 100 give 110; the year to date adds January's 1 for 111, while
        // July's 1000 stays out.
        EXPECT_DOUBLE_EQ(row(r, 1), 110) << anchor;
        EXPECT_DOUBLE_EQ(row(r, 1, true), 111) << anchor;  // through June whatever the month
    }
    // An unknown company still yields all 32 rows at zero.
    const auto empty = build("2024-03", ReportGranularity::month, "NONE");
    expectIncomeRows(empty, {});
    EXPECT_EQ(empty.title, "利润表月报");

    // The bad periods fail with the period message even on a closed database, so the period is
    // checked first; a valid period then meets the StateError.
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

TEST_F(IncomeStatementTest, StatesAmountTextsAndCarryPhrases) {
    // Row 1 ends at 1234.5 + 100 = 1334.5: "abc" adds nothing, and both voided vouchers stay out
    // whether or not they carry a deletion time.
    post("T1", "2024-03", {cr("6001", "主营业务收入", "1,234.50")}, {.audited = 1});
    post("T1", "2024-03", {cr("6001", "主营业务收入", "100")});
    post("T1", "2024-03", {cr("6001", "主营业务收入", "abc")});
    post("T1", "2024-03", {cr("6001", "主营业务收入", "7")}, {.voided = 1});
    post("T1", "2024-03", {cr("6001", "主营业务收入", "9")}, {.voided = 1, .deletedAt = "2024-04-01T00:00:00.000"});
    // Each summary holds a carry phrase, so these four debits of 50 are left out; counted, they
    // would take 200 off row 1.
    for (const char* resume : {"月末损益结转", "2024-03 年度利润结转", "月末结转本期收入", "月末结转本期费用"})
        post("T1", "2024-03", {dr("6001", "主营业务收入", "50")}, {.resume = resume});
    EXPECT_DOUBLE_EQ(row(build("2024-03"), 1), 1334.5);
}

TEST_F(IncomeStatementTest, SubLineFallsBackToAnyNamedLeaf) {
    // No 5403 leaf names the tax: the payable under 2221 named after it fills the line.
    post("T1", "2024-03", {dr("5403", "税金及附加", "70"), cr("1002", "银行存款", "70")});
    post("T1", "2024-03", {dr("2221009", "应交城市维护建设税", "70"), cr("1002", "银行存款", "70")});
    auto r = build("2024-03");
    // Row 3 takes the parent's 70 and row 6 the same 70 from the payable.
    EXPECT_DOUBLE_EQ(row(r, 3), 70);
    EXPECT_DOUBLE_EQ(row(r, 6), 70);

    // Under the parent the leaf wins, and a zero under the parent falls back per word group.
    post("T2", "2024-03", {dr("6403001", "税金及附加-城市维护建设税", "7"), cr("1002", "银行存款", "7")});
    post("T2", "2024-03", {dr("2221009", "应交城市维护建设税", "70"), cr("2221010", "应交教育费附加", "3")});
    r = build("2024-03", ReportGranularity::month, "T2");
    // The leaf's 7 wins over the payable's 70; row 10 has no leaf, so the 3 credited to 2221010
    // gives −3.
    EXPECT_DOUBLE_EQ(row(r, 6), 7);
    EXPECT_DOUBLE_EQ(row(r, 10), -3);

    // The interest sub-line nets income against expense with the same fallback.
    post("T3", "2024-03", {dr("1002", "银行存款", "40"), cr("1132", "应收利息收入", "40")});
    r = build("2024-03", ReportGranularity::month, "T3");
    EXPECT_DOUBLE_EQ(row(r, 18), 0);
    // The 40 credited to a name holding interest income gives −40 on row 19, while row 18 stays 0.
    EXPECT_DOUBLE_EQ(row(r, 19), -40);
}

}  // namespace
}  // namespace tavrino::test
