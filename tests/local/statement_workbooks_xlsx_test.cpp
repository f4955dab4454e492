/*
 * Writes each report kind to an xlsx workbook, reads it back as JSON and checks sheet names,
 * merged ranges, column widths, cell text, cell types and fonts. Hand-built reports fix the layout
 * of the balance sheet, the income statement and the cash flow statement. The last test takes
 * reports the ledger builds from one seeded voucher and checks that the rows follow the header
 * rows in order, with nothing after them.
 */
#include <gtest/gtest.h>

#include "local/statement_workbooks.h"
#include "statement_books.h"
#include "util/period_util.h"
#include "xlsx_readback.h"

using namespace tavrino;
using tavrino::test::cellText;
using tavrino::test::readXlsx;

namespace {

// The company name begins with "=", so it would read as a formula if written as one. The tests
// check that it is stored as a string cell and that the workbook holds no formulas.
const std::string kXlsxFormulaCompany = "=HYPERLINK(\"http://evil.example\",\"点我\")";

// Every checked cell uses Arial and is centred vertically. Only the size, bold and horizontal
// alignment change with the cell's role: 16 for titles, 9 for body rows.
void expectStyle(const Json& book, const std::string& ref, double size, bool bold, const char* h) {
    const auto& c = book.at("cells").at(ref);
    EXPECT_EQ(c.at("font"), "Arial") << ref;
    EXPECT_EQ(c.at("size").get<double>(), size) << ref;
    EXPECT_EQ(c.at("bold").get<bool>(), bold) << ref;
    EXPECT_EQ(c.at("h"), h) << ref;
    EXPECT_EQ(c.at("va"), "center") << ref;
}

// Column letters come from 'A' + i, which covers only the single-letter columns these sheets use.
// Widths are compared within 0.75, not exactly.
void expectWidths(const Json& book, const std::vector<double>& widths) {
    for (size_t i = 0; i < widths.size(); ++i) {
        const std::string col(1, char('A' + i));
        EXPECT_NEAR(book.at("widths").at(col).get<double>(), widths[i], 0.75) << col;
    }
}

// An absent cell means nothing was written there, which is different from an empty string. The
// tests use this to show that headings and empty sides leave their number and amount cells
// unwritten.
bool hasCell(const Json& book, const std::string& ref) { return book.at("cells").contains(ref); }

TEST(StatementWorkbooksXlsx, BalanceSheetLayout) {
    SKIP_WITHOUT_OPENPYXL();
    BalanceSheetReport report;
    report.endDate = "2024-03-31";
    // The sheet names its own title in A1, so this text must never appear.
    report.title = "不读这个标题";
    BalanceSheetRow heading;
    heading.leftName = "流动资产：";
    heading.leftIsHeading = true;
    heading.rightName = "流动负债：";
    heading.rightIsHeading = true;
    BalanceSheetRow line;
    line.leftName = "  货币资金";
    line.leftRowNo = 1;
    line.leftEnding = 1234.567;
    line.rightName = "  短期借款";
    line.rightRowNo = 31;
    // -0.004 rounds to 0 at cents and is checked at G6. rightOpening 88 lands in H6.
    line.rightEnding = -0.004;
    line.rightOpening = 88;
    BalanceSheetRow total;
    total.leftName = "流动资产合计";
    total.leftRowNo = 15;
    total.leftEnding = 1234.567;
    total.leftOpening = 10;
    total.leftIsTotal = true;  // right side empty
    report.rows = {heading, line, total};

    auto book = readXlsx(buildBalanceSheetExcel(kXlsxFormulaCompany, report));
    ASSERT_TRUE(book);
    const auto& cells = book->at("cells");
    EXPECT_EQ(book->at("sheets"), Json::array({"资产负债表"}));
    EXPECT_EQ(book->at("formulas"), 0);
    // The title and form number span all eight columns. Row 3 splits into company (A–C), date
    // (D–E) and unit (F–H), so the column headers sit on row 4 and the body starts on row 5.
    EXPECT_EQ(book->at("merged"), Json::array({"A1:H1", "A2:H2", "A3:C3", "D3:E3", "F3:H3"}));
    expectWidths(*book, {28, 6, 14, 14, 32, 6, 14, 14});

    EXPECT_EQ(cellText(*book, "A1"), "资产负债表");
    expectStyle(*book, "A1", 16, false, "center");
    EXPECT_EQ(cellText(*book, "A2"), "会小企01表");
    expectStyle(*book, "A2", 10, false, "center");
    EXPECT_EQ(cellText(*book, "A3"), "编制单位：" + kXlsxFormulaCompany);
    // Type "s" shows that the formula-like company name was stored as text.
    EXPECT_EQ(cells.at("A3").at("t"), "s");
    expectStyle(*book, "A3", 10, false, "left");
    EXPECT_EQ(cellText(*book, "D3"), "2024-03-31");
    EXPECT_EQ(cellText(*book, "F3"), "单位：元");
    expectStyle(*book, "F3", 10, false, "left");
    const char* header[] = {"资产", "行次", "期末余额", "年初余额", "负债和所有者权益", "行次", "期末余额", "年初余额"};
    for (int c = 0; c < 8; ++c) {
        const std::string ref = std::string(1, char('A' + c)) + "4";
        EXPECT_EQ(cellText(*book, ref), header[c]);
        expectStyle(*book, ref, 11, true, "center");
    }

    // A heading shows only its bold name.
    EXPECT_EQ(cellText(*book, "A5"), "流动资产：");
    expectStyle(*book, "A5", 9, true, "left");
    EXPECT_EQ(cellText(*book, "E5"), "流动负债：");
    // A heading row writes only its two names, in A and E.
    for (const char* ref : {"B5", "C5", "D5", "F5", "G5", "H5"}) EXPECT_FALSE(hasCell(*book, ref)) << ref;

    // A line: row number as a number, amounts at cents; a zero amount is the number 0.
    EXPECT_EQ(cellText(*book, "A6"), "  货币资金");
    expectStyle(*book, "A6", 9, false, "left");
    // The row number is stored as a number (type "n"), not as text.
    EXPECT_EQ(cells.at("B6").at("v"), 1);
    EXPECT_EQ(cells.at("B6").at("t"), "n");
    expectStyle(*book, "B6", 9, false, "center");
    EXPECT_EQ(cells.at("C6").at("v").get<double>(), 1234.57);
    EXPECT_EQ(cells.at("C6").at("t"), "n");
    expectStyle(*book, "C6", 9, false, "right");
    // leftOpening was never set, yet D6 holds the number 0 rather than the empty text _amt would
    // give for zero.
    EXPECT_EQ(cells.at("D6").at("v").get<double>(), 0);
    EXPECT_EQ(cells.at("D6").at("t"), "n");
    EXPECT_EQ(cells.at("F6").at("v"), 31);
    EXPECT_EQ(cells.at("G6").at("v").get<double>(), 0);  // -0.004 at cents
    EXPECT_EQ(cells.at("H6").at("v").get<double>(), 88);

    // A total is bold throughout; an empty side writes nothing.
    expectStyle(*book, "A7", 9, true, "left");
    // The row-number column stays plain on a total row, while the name and amount cells are bold.
    expectStyle(*book, "B7", 9, false, "center");
    expectStyle(*book, "C7", 9, true, "right");
    EXPECT_EQ(cells.at("D7").at("v").get<double>(), 10);
    // A8 is absent, so nothing follows the three report rows.
    for (const char* ref : {"E7", "F7", "G7", "H7", "A8"}) EXPECT_FALSE(hasCell(*book, ref)) << ref;
}

TEST(StatementWorkbooksXlsx, IncomeStatementLayoutAndLongTitle) {
    SKIP_WITHOUT_OPENPYXL();
    IncomeStatementReport report;
    report.title = "利润表月报（一二三四五六七八九十一二三四五六七八九十一二三四五六七八）";  // 38 characters
    report.periodLabel = "2024年3月";
    report.periodColumnLabel = "本月金额";
    report.formNo = "会小企02表";
    report.lines = {{"一、营业收入", 1, 1234.567, 100, true}, {"  减：营业成本", 2, 0, -5.556, false}};

    auto book = readXlsx(buildIncomeStatementExcel("华北商贸", report));
    ASSERT_TRUE(book);
    const auto& cells = book->at("cells");
    // The 38-character title is cut to its first 31 characters for the sheet name, the length
    // limit Excel puts on sheet names: 利润表月报 (5), the bracket (1) and 25 digits. A1 keeps the
    // whole title.
    EXPECT_EQ(book->at("sheets"), Json::array({"利润表月报（一二三四五六七八九十一二三四五六七八九十一二三四五"}));
    // There is no form-number row here: row 2 holds the company, the period merged over B2:C2, and
    // the unit. So the headers sit on row 3 and the lines start on row 4.
    EXPECT_EQ(book->at("merged"), Json::array({"A1:D1", "B2:C2"}));
    expectWidths(*book, {42, 8, 16, 16});
    EXPECT_EQ(cellText(*book, "A1"), report.title);
    expectStyle(*book, "A1", 16, false, "center");
    EXPECT_EQ(cellText(*book, "A2"), "编制单位：华北商贸");
    EXPECT_EQ(cellText(*book, "B2"), "2024年3月");
    EXPECT_EQ(cellText(*book, "D2"), "单位：元");
    for (const char* ref : {"A2", "B2", "D2"}) expectStyle(*book, ref, 10, false, "left");
    // The third field of a line goes to column C (year to date) and the fourth to column D, whose
    // header is periodColumnLabel. For example, -5.556 in the fourth field becomes -5.56 in D5.
    EXPECT_EQ(cellText(*book, "C3") + "|" + cellText(*book, "D3"), "本年累计金额|本月金额");
    expectStyle(*book, "D3", 13, true, "center");

    EXPECT_EQ(cellText(*book, "A4"), "一、营业收入");
    expectStyle(*book, "A4", 9, true, "left");
    EXPECT_EQ(cells.at("B4").at("v"), 1);
    expectStyle(*book, "B4", 9, false, "center");
    EXPECT_EQ(cells.at("C4").at("v").get<double>(), 1234.57);
    expectStyle(*book, "C4", 9, true, "right");
    EXPECT_EQ(cells.at("C5").at("v").get<double>(), 0);
    EXPECT_EQ(cells.at("D5").at("v").get<double>(), -5.56);
    expectStyle(*book, "D5", 9, false, "right");
    EXPECT_FALSE(hasCell(*book, "A6"));
    // The form number is not part of this workbook.
    for (const auto& [ref, cell] : cells.items()) EXPECT_NE(cell.at("v"), "会小企02表") << ref;
}

TEST(StatementWorkbooksXlsx, CashFlowHeadingsShowOnlyTheirName) {
    SKIP_WITHOUT_OPENPYXL();
    CashFlowStatementReport report;
    report.title = "现金流量表季报";
    report.periodLabel = "2024年第1季度";
    report.periodColumnLabel = "本季金额";
    // The first line has bold set to false, yet A5 is bold and B5–D5 are unwritten, so this line
    // is laid out as a heading by something other than that flag.
    report.lines = {{"一、经营活动产生的现金流量：", 0, 0, 0, false},
                    {"  销售产成品、商品、提供劳务收到的现金", 1, 1130, 1130.006, false},
                    {"  经营活动产生的现金流量净额", 7, -20, 0, true}};

    auto book = readXlsx(buildCashFlowStatementExcel(kXlsxFormulaCompany, report));
    ASSERT_TRUE(book);
    const auto& cells = book->at("cells");
    EXPECT_EQ(book->at("sheets"), Json::array({"现金流量表季报"}));
    EXPECT_EQ(book->at("formulas"), 0);
    // Unlike the income statement, this sheet keeps the form number in row 2 (A2:D2). The period
    // is merged over B3:C3, so the headers sit on row 4 and the lines start on row 5.
    EXPECT_EQ(book->at("merged"), Json::array({"A1:D1", "A2:D2", "B3:C3"}));
    expectWidths(*book, {48, 8, 16, 16});
    EXPECT_EQ(cellText(*book, "A1"), "现金流量表季报");
    expectStyle(*book, "A1", 16, false, "center");
    EXPECT_EQ(cellText(*book, "A2"), "会小企03表");
    expectStyle(*book, "A2", 10, false, "center");
    EXPECT_EQ(cellText(*book, "A3"), "编制单位：" + kXlsxFormulaCompany);
    EXPECT_EQ(cellText(*book, "B3"), "2024年第1季度");
    expectStyle(*book, "D3", 10, false, "left");
    EXPECT_EQ(cellText(*book, "D4"), "本季金额");
    expectStyle(*book, "A4", 12, true, "center");

    EXPECT_EQ(cellText(*book, "A5"), "一、经营活动产生的现金流量：");
    expectStyle(*book, "A5", 9, true, "left");
    for (const char* ref : {"B5", "C5", "D5"}) EXPECT_FALSE(hasCell(*book, ref)) << ref;
    expectStyle(*book, "A6", 9, false, "left");
    EXPECT_EQ(cells.at("B6").at("v"), 1);
    // 1130.006 rounds to 1130.01 at cents.
    EXPECT_EQ(cells.at("D6").at("v").get<double>(), 1130.01);
    expectStyle(*book, "C6", 9, false, "right");
    expectStyle(*book, "A7", 9, true, "left");
    expectStyle(*book, "C7", 9, true, "right");
    EXPECT_EQ(cells.at("C7").at("v").get<double>(), -20);
}

// The reports the ledger builds go through unchanged: every row lands in its place.
class StatementWorkbooksFromLedger : public tavrino::test::StatementTest {};

TEST_F(StatementWorkbooksFromLedger, BuiltReportsFillTheirRows) {
    SKIP_WITHOUT_OPENPYXL();
    using tavrino::test::cr;
    using tavrino::test::dr;
    // One March voucher: bank 1,130.00 debit against revenue 1000 and tax 130 credit. The bank
    // amount is given with a thousands separator.
    post("T1", "2024-03", {dr("1002", "银行存款", "1,130.00"), cr("5001", "主营业务收入", "1000"),
                           cr("2221", "应交税费", "130")});

    const auto balance = ledger->buildBalanceSheet("2024-03", ReportGranularity::month, "T1");
    auto b = readXlsx(buildBalanceSheetExcel("甲公司", balance));
    ASSERT_TRUE(b);
    EXPECT_EQ(cellText(*b, "D3"), "2024-03-31");
    // The first body row sets the offset: the balance sheet starts on row 5, so its last row is 4
    // + size, and the row after it must be empty.
    const std::string lastBalance = "A" + std::to_string(4 + balance.rows.size());
    EXPECT_EQ(cellText(*b, lastBalance), balance.rows.back().leftName);
    EXPECT_FALSE(hasCell(*b, "A" + std::to_string(5 + balance.rows.size())));

    const auto income = ledger->buildIncomeStatement("2024-03", ReportGranularity::month, "T1");
    auto i = readXlsx(buildIncomeStatementExcel("甲公司", income));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->at("sheets"), Json::array({income.title}));
    EXPECT_EQ(cellText(*i, "A4"), income.lines.front().name);
    // The 1000 credited to 5001 appears as the first line's year-to-date amount, since March is
    // the only month with vouchers.
    EXPECT_EQ(i->at("cells").at("C4").at("v").get<double>(), 1000);
    // The income statement lines start on row 4, hence 3 + size. The cash flow lines below start
    // on row 5, hence 4 + size.
    EXPECT_EQ(cellText(*i, "A" + std::to_string(3 + income.lines.size())), income.lines.back().name);

    const auto cash = ledger->buildCashFlowStatement("2024-03", ReportGranularity::month, "T1");
    auto c = readXlsx(buildCashFlowStatementExcel("甲公司", cash));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->at("sheets"), Json::array({cash.title}));
    EXPECT_EQ(cellText(*c, "A" + std::to_string(4 + cash.lines.size())), cash.lines.back().name);
}

}  // namespace
