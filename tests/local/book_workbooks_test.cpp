/*
 * Exercises the three Excel exports (general ledger, detail ledger and subject balance) by
 * building a workbook in memory and reading it back with readXlsx. Tests that read back are
 * skipped when openpyxl is unavailable. The two ledger exports are plain sheets: every value is a
 * text cell with no style, width or merge, and each amount is a two-decimal string on the side its
 * sign puts it. The subject balance export is styled, with merged title cells, fixed widths and
 * heights, numeric amounts at cents and a total row over leaf subjects only. Text that starts with
 * "=", control characters and bad UTF-8 must all come back as text. Building goes through a
 * scratch file in TMPDIR that is removed afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/temp_dir.h"
#include "local/book_workbooks.h"
#include "util/errors.h"
#include "xlsx_readback.h"

using namespace tavrino;
using tavrino::test::cellText;
using tavrino::test::readXlsx;

namespace {

// Starts with "=", so a writer that emitted formulas would turn it into one. The tests check that
// the formula count is 0 and that the text reads back unchanged.
const std::string kFormulaCompany = "=HYPERLINK(\"http://evil.example\",\"点我\")";

// Every row is for the same cash subject; only its kind, amounts and period vary. The summary
// label follows from the kind, so a row of any other kind is labelled as a year total.
GeneralLedgerRow glRow(GeneralLedgerRowKind kind, double debit, double credit, double balance,
                       std::string period = "2024-02") {
    GeneralLedgerRow r;
    r.classId = "1001";
    r.className = "库存现金";
    r.kind = kind;
    r.summary = kind == GeneralLedgerRowKind::opening     ? "期初余额"
                : kind == GeneralLedgerRowKind::periodTotal ? "本期合计"
                                                            : "本年合计";
    r.debit = debit;
    r.credit = credit;
    r.balance = balance;
    r.period = std::move(period);
    return r;
}

// Every cell holding a value is a text cell and nothing carries a style, width or merge.
void expectPlainTextSheet(const Json& book) {
    EXPECT_EQ(book.at("formulas"), 0);
    EXPECT_TRUE(book.at("merged").empty());
    EXPECT_TRUE(book.at("widths").empty());
    EXPECT_TRUE(book.at("heights").empty());
    for (const auto& [ref, cell] : book.at("cells").items()) {
        // Empty cells carry no type and are skipped.
        if (cell.at("v").is_null()) continue;
        EXPECT_EQ(cell.at("t"), "s") << ref;
        EXPECT_FALSE(cell.at("bold").get<bool>()) << ref;
        // Arial is the font of the styled subject-balance sheet, so finding it here would mean
        // that styling leaked into the plain sheets.
        EXPECT_NE(cell.at("font"), "Arial") << ref;
    }
}

TEST(BookWorkbooks, GeneralLedgerHeaderRowsAndAmountColumns) {
    SKIP_WITHOUT_OPENPYXL();
    const std::vector<GeneralLedgerRow> rows{
        glRow(GeneralLedgerRowKind::opening, 100, 0, 100, ""),
        glRow(GeneralLedgerRowKind::periodTotal, 0, 30, 70),
        glRow(GeneralLedgerRowKind::yearTotal, 100, 30, 70),
        glRow(GeneralLedgerRowKind::periodTotal, 0, 0, 0.00000005),
        glRow(GeneralLedgerRowKind::periodTotal, 0, 0, 0.001),
        glRow(GeneralLedgerRowKind::yearTotal, 12.345, 1234.5, -250),
    };
    auto book = readXlsx(buildGeneralLedgerExcel(kFormulaCompany, "2024-02 至 2024-03", rows));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->at("sheets"), Json::array({"总账"}));
    expectPlainTextSheet(*book);

    EXPECT_EQ(cellText(*book, "A1"), "企业");
    EXPECT_EQ(cellText(*book, "B1"), kFormulaCompany);
    // Each label and its value sit in two adjacent cells, so they are checked together.
    EXPECT_EQ(cellText(*book, "A2") + cellText(*book, "B2"), "报表总账");
    EXPECT_EQ(cellText(*book, "A3") + cellText(*book, "B3"), "期间2024-02 至 2024-03");
    // Row 4 is left blank as a separator; the column headers are on row 5 and data starts on row
    // 6.
    EXPECT_EQ(cellText(*book, "A4"), "");
    const std::vector<std::string> header{"科目编码", "科目名称", "期间",     "摘要",
                                          "期初借方", "期初贷方", "本期借方", "本期贷方",
                                          "期末借方", "期末贷方"};
    for (size_t c = 0; c < header.size(); ++c)
        EXPECT_EQ(cellText(*book, std::string(1, char('A' + c)) + "5"), header[c]);

    auto row = [&](int r) {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'J'; ++c) out.push_back(cellText(*book, c + std::to_string(r)));
        return out;
    };
    using V = std::vector<std::string>;
    // The opening row was built with an empty period, so column C is blank. Its debit of 100 fills
    // the opening-debit column, and the positive balance 100 is shown as an ending debit.
    EXPECT_EQ(row(6), (V{"1001", "库存现金", "", "期初余额", "100.00", "", "", "", "100.00", ""}));
    // A period total leaves the opening columns empty. The credit of 30 goes under period credit
    // and the balance of 70 under ending debit.
    EXPECT_EQ(row(7), (V{"1001", "库存现金", "2024-02", "本期合计", "", "", "", "30.00", "70.00", ""}));
    // The year-to-date row shows its totals in the period columns.
    EXPECT_EQ(row(8), (V{"1001", "库存现金", "2024-02", "本年合计", "", "", "100.00", "30.00", "70.00", ""}));
    EXPECT_EQ(row(9)[8] + row(9)[9], "");       // within 1e-7 of zero: no side
    EXPECT_EQ(row(10)[8], "0.00");              // 0.001 is still a debit balance
    // The debit 12.345 shows as "12.35" and the credit 1234.5 as "1234.50". The balance -250 moves
    // to the ending-credit column as a positive "250.00".
    EXPECT_EQ(row(11), (V{"1001", "库存现金", "2024-02", "本年合计", "", "", "12.35", "1234.50", "", "250.00"}));
    // Six input rows fill rows 6 to 11, and nothing is written after them.
    EXPECT_EQ(cellText(*book, "A12"), "");
}

TEST(BookWorkbooks, DetailLedgerHasSubjectLineAndBlankDatesOnTotals) {
    SKIP_WITHOUT_OPENPYXL();
    // The opening credit of 80 shows in column E. As balance -80 it also shows as "80.00" in the
    // ending-credit column I.
    DetailLedgerRow opening;
    opening.kind = DetailLedgerRowKind::opening;
    opening.summary = "期初余额";
    opening.credit = 80;
    opening.balance = -80;
    DetailLedgerRow entry;
    entry.kind = DetailLedgerRowKind::entry;
    entry.dateRecord = "2024-03-05";
    entry.voucherNo = "记-12";
    // A summary containing "=" must stay text, which expectPlainTextSheet confirms through the
    // formula count.
    entry.summary = "[1601001] =1+1";
    entry.debit = 5000;
    entry.balance = 4920;
    entry.voucherId = 7;
    entry.period = "2024-03";
    DetailLedgerRow total;
    total.kind = DetailLedgerRowKind::periodTotal;
    total.dateRecord = "2024-03-31";  // never shown on a total row
    total.voucherNo = "记-99";
    total.summary = "本期合计";
    total.debit = 5000;
    total.balance = 4920;
    total.period = "2024-03";

    auto book = readXlsx(buildDetailLedgerExcel("华北商贸", "2024年3月", {opening, entry, total},
                                                "1601 固定资产"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->at("sheets"), Json::array({"明细账"}));
    expectPlainTextSheet(*book);
    EXPECT_EQ(cellText(*book, "B2"), "明细账");
    // Row 4 carries the subject passed as the last argument. Row 5 is blank and the header moves
    // to row 6, one row lower than in the general ledger.
    EXPECT_EQ(cellText(*book, "A4") + "|" + cellText(*book, "B4"), "科目|1601 固定资产");
    EXPECT_EQ(cellText(*book, "A5"), "");
    EXPECT_EQ(cellText(*book, "A6"), "日期");
    EXPECT_EQ(cellText(*book, "I6"), "期末贷方");

    auto row = [&](int r) {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'I'; ++c) out.push_back(cellText(*book, c + std::to_string(r)));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(row(7), (V{"", "", "期初余额", "", "80.00", "", "", "", "80.00"}));
    EXPECT_EQ(row(8), (V{"2024-03-05", "记-12", "[1601001] =1+1", "", "", "5000.00", "", "4920.00", ""}));
    // The total row shows neither date nor voucher number, even though both were set on the input.
    EXPECT_EQ(row(9), (V{"", "", "本期合计", "", "", "5000.00", "", "4920.00", ""}));
}

// Only the opening debit, period debit, period credit and ending debit are set; every other amount
// keeps its default.
SubjectBalanceRow sbRow(std::string code, std::string name, int level, double openingDebit,
                        double periodDebit, double periodCredit, double endingDebit) {
    SubjectBalanceRow r;
    r.classId = std::move(code);
    r.className = std::move(name);
    r.level = level;
    r.openingDebit = openingDebit;
    r.periodDebit = periodDebit;
    r.periodCredit = periodCredit;
    r.endingDebit = endingDebit;
    return r;
}

TEST(BookWorkbooks, SubjectBalanceLayoutAmountsAndLeafTotals) {
    SKIP_WITHOUT_OPENPYXL();
    const std::vector<SubjectBalanceRow> rows{
        sbRow("1601", "固定资产", 1, 1000, 3000.004, 0, 4000),
        sbRow("1601001", kFormulaCompany, 0, 1000, 1234.567, 0, 2234.57),  // level inferred: 2
        sbRow("1601002", "机器", 2, 0, 1765.437, 0, 1765.43),
    };
    auto book = readXlsx(buildSubjectBalanceExcel(kFormulaCompany, "2024-01 至 2024-03", rows));
    ASSERT_TRUE(book);
    const auto& cells = book->at("cells");
    EXPECT_EQ(book->at("sheets"), Json::array({"科目余额"}));
    EXPECT_EQ(book->at("formulas"), 0);
    // The title spans A to I. Row 2 is split into three merged blocks holding the company, the
    // period and the unit label.
    EXPECT_EQ(book->at("merged"), Json::array({"A1:I1", "A2:C2", "D2:G2", "H2:I2"}));

    const std::map<std::string, double> widths{{"A", 8},  {"B", 14}, {"C", 28}, {"D", 14}, {"E", 14},
                                               {"F", 14}, {"G", 14}, {"H", 14}, {"I", 14}};
    // Widths allow a tolerance of 0.75 because the value read back may differ slightly from the
    // width written. Heights are compared exactly.
    for (const auto& [col, w] : widths) EXPECT_NEAR(book->at("widths").at(col).get<double>(), w, 0.75) << col;
    const std::map<std::string, double> heights{{"1", 28}, {"2", 20}, {"3", 22}, {"4", 18},
                                                {"5", 18}, {"6", 18}, {"7", 20}};
    for (const auto& [r, h] : heights) EXPECT_EQ(book->at("heights").at(r).get<double>(), h) << r;

    auto expectStyle = [&](const std::string& ref, double size, bool bold, const char* h) {
        const auto& c = cells.at(ref);
        EXPECT_EQ(c.at("font"), "Arial") << ref;
        EXPECT_EQ(c.at("size").get<double>(), size) << ref;
        EXPECT_EQ(c.at("bold").get<bool>(), bold) << ref;
        EXPECT_EQ(c.at("h"), h) << ref;
        EXPECT_EQ(c.at("va"), "center") << ref;
    };
    EXPECT_EQ(cellText(*book, "A1"), "科目余额");
    expectStyle("A1", 16, true, "center");
    EXPECT_EQ(cellText(*book, "A2"), "编制单位：" + kFormulaCompany);
    EXPECT_EQ(cells.at("A2").at("t"), "s");
    expectStyle("A2", 10, false, "left");
    EXPECT_EQ(cellText(*book, "D2"), "2024-01 至 2024-03");
    expectStyle("D2", 10, false, "left");
    EXPECT_EQ(cellText(*book, "H2"), "单位：元");
    // Only the first, name and last header columns are spot-checked, by concatenating them.
    EXPECT_EQ(cellText(*book, "A3") + cellText(*book, "C3") + cellText(*book, "I3"), "级次科目名称期末贷方");
    expectStyle("F3", 11, true, "center");

    // Data rows: level as a number, code and name as text, amounts as numbers at cents.
    EXPECT_EQ(cells.at("A5").at("v"), 2);
    EXPECT_EQ(cells.at("A5").at("t"), "n");
    expectStyle("A5", 10, false, "center");
    EXPECT_EQ(cellText(*book, "B5"), "1601001");
    EXPECT_EQ(cells.at("B5").at("t"), "s");
    EXPECT_EQ(cellText(*book, "C5"), kFormulaCompany);
    EXPECT_EQ(cells.at("C5").at("t"), "s");
    expectStyle("C5", 10, false, "left");
    // The period debit 1234.567 is stored as the number 1234.57.
    EXPECT_EQ(cells.at("F5").at("v").get<double>(), 1234.57);
    EXPECT_EQ(cells.at("F5").at("t"), "n");
    expectStyle("F5", 10, false, "right");
    // An amount of exactly 0 is an empty cell, not the number 0.
    EXPECT_TRUE(cells.at("E5").at("v").is_null());
    expectStyle("E5", 10, false, "right");
    // Row 6's opening debit is 0, so the cell is empty.
    EXPECT_TRUE(cells.at("D6").at("v").is_null());

    // Total row: only the leaves 1601001 and 1601002 count.
    EXPECT_EQ(cellText(*book, "C7"), "合  计");
    expectStyle("A7", 10, true, "center");
    expectStyle("B7", 10, true, "left");
    expectStyle("C7", 10, true, "left");
    // Only the leaves' opening debits count: 1000 from 1601001 plus 0 from 1601002. The parent
    // 1601 is left out, which would otherwise make the total 2000.
    EXPECT_EQ(cells.at("D7").at("v").get<double>(), 1000);
    EXPECT_EQ(cells.at("F7").at("v").get<double>(), 3000);  // 1234.567 + 1765.437, at cents
    // The ending debit total is 2234.57 + 1765.43 = 4000.
    EXPECT_EQ(cells.at("H7").at("v").get<double>(), 4000);
    // No row has a period credit, so the total is an empty cell rather than 0.
    EXPECT_TRUE(cells.at("G7").at("v").is_null());
    expectStyle("G7", 10, true, "right");
    // The total row is the last row of the sheet.
    EXPECT_FALSE(cells.contains("C8"));
}

TEST(BookWorkbooks, EmptyListsGiveHeadersOnly) {
    SKIP_WITHOUT_OPENPYXL();
    auto balances = readXlsx(buildSubjectBalanceExcel("", "", {}));
    ASSERT_TRUE(balances);
    // With no rows, the total row sits directly under the headers on row 4, and its amounts are
    // empty.
    EXPECT_EQ(cellText(*balances, "C4"), "合  计");
    EXPECT_TRUE(balances->at("cells").at("D4").at("v").is_null());
    EXPECT_FALSE(balances->at("cells").contains("A5"));

    auto ledger = readXlsx(buildGeneralLedgerExcel("企业甲", "2024年3月", {}));
    ASSERT_TRUE(ledger);
    EXPECT_EQ(cellText(*ledger, "J5"), "期末贷方");
    // With no rows, the general ledger stops at its header on row 5 and has no total row.
    EXPECT_FALSE(ledger->at("cells").contains("A6"));
}

TEST(BookWorkbooks, ControlCharactersAndBadUtf8StillGiveAReadableFile) {
    SKIP_WITHOUT_OPENPYXL();
    // Mixes control bytes, an invalid UTF-8 byte and a tab. The checks pin only the readable parts
    // and leave open how the bad bytes come back.
    const std::string company = std::string("甲\x01乙\x1f丙\xff") + "\tend";
    auto book = readXlsx(buildGeneralLedgerExcel(company, "2024-03", {}));
    ASSERT_TRUE(book);
    const std::string read = cellText(*book, "B1");
    EXPECT_TRUE(read.starts_with("甲")) << read;
    EXPECT_TRUE(read.ends_with("\tend")) << read;
    EXPECT_NE(read.find("乙"), std::string::npos) << read;
}

// The scratch file goes to the temporary folder and is gone afterwards; a folder that cannot be
// written gives the user-facing failure.
TEST(BookWorkbooks, ScratchFileIsRemovedAndUnwritableTempFails) {
    // TMPDIR is saved so it can be restored or unset at the end; it is process-wide.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    tavrino::test::TempDir tmp;
    setenv("TMPDIR", tmp.str().c_str(), 1);
    const auto bytes = buildDetailLedgerExcel("甲", "2024-03", {}, "1001 库存现金");
    EXPECT_GT(bytes.size(), 100u);
    // The output begins with "PK", the zip signature an xlsx file carries.
    EXPECT_EQ(bytes[0], 'P');
    EXPECT_EQ(bytes[1], 'K');
    // The scratch folder is empty after the build, so the scratch file was removed.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

    // Points TMPDIR at a nested folder that does not exist, so the scratch file cannot be created.
    setenv("TMPDIR", (tmp.path() / "missing" / "deeper").c_str(), 1);
    try {
        buildSubjectBalanceExcel("甲", "2024-03", {});
        ADD_FAILURE() << "expected a failure";
    } catch (const LedgerError& e) {
        EXPECT_STREQ(e.what(), "生成 Excel 失败");
    }
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
