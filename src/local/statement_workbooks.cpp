/*
 * Builds the single-sheet Excel workbooks for the balance sheet, income statement and cash flow
 * statement, and suggests a Windows-safe file name for them. Each builder sets column widths,
 * writes a title, a meta line and column headers, then one row per report line below them, and
 * returns the encoded sheet. suggestedExcelFileName sanitizes each of its three parts on its own,
 * giving each part a fallback name.
 */
#include "local/statement_workbooks.h"

#include <array>

#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace {

bool isSpace16(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isControl16(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isForbiddenInFileName(char16_t c) {
    return c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
           c == u'<' || c == u'>' || c == u'|';
}

// Windows opens a device instead of a file for these names, whatever follows the first dot.
bool isReservedWindowsName(std::u16string_view part) {
    const size_t dot = part.find(u'.');
    std::u16string stem(part.substr(0, dot));
    for (char16_t& c : stem) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    static const std::array<std::u16string_view, 4> plain{u"CON", u"PRN", u"AUX", u"NUL"};
    for (auto name : plain) {
        if (stem == name) return true;
    }
    // COM and LPT need exactly one trailing digit, or a superscript 1, 2 or 3: "COM1" matches,
    // "COM10" does not.
    if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT"))) {
        const char16_t n = stem[3];
        return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

// Forbidden characters become '_', while whitespace and control characters are dropped entirely,
// and trailing dots are then trimmed. For example "a:b ." becomes "a_b.", then "a_b". A part left
// empty takes the fallback, and a reserved device name gets a leading '_', so "con" becomes
// "_con".
std::string fileNamePart(std::string_view raw, std::string_view fallback) {
    std::u16string part;
    for (char16_t c : toUtf16(raw)) {
        if (isForbiddenInFileName(c)) {
            part.push_back(u'_');
        } else if (!isSpace16(c) && !isControl16(c)) {
            part.push_back(c);
        }
    }
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
    if (part.empty()) return std::string(fallback);
    if (isReservedWindowsName(part)) part.insert(part.begin(), u'_');
    return fromUtf16(part);
}

}  // namespace

// A zero amount reads as an empty cell text; anything else has two decimals.
std::string _amt(double x) { return x != 0 ? formatFixed2(x) : std::string(); }

std::string suggestedExcelFileName(std::string_view companyName, std::string_view period,
                                   std::string_view reportName) {
    return fileNamePart(companyName, "企业") + "_" + fileNamePart(reportName, "报表") + "_" +
           fileNamePart(period, "期间") + ".xlsx";
}

}  // namespace tavrino

namespace tavrino {

namespace {

constexpr double kTitleSize = 16;
constexpr double kMetaSize = 10;
constexpr double kLineSize = 9;

std::string preparedBy(std::string_view companyName) {
    return "编制单位：" + std::string(companyName);
}

// One side of a balance-sheet row from column `col`: name, row number and the two amounts.
// Headings show only their name.
void balanceSide(XlsxSheet& sheet, int row, int col, const std::string& name, int64_t rowNo,
                 double ending, double opening, bool isTotal, bool isHeading) {
    // Totals and headings are bold. A row number of 0 or less, or a heading, leaves the row-number
    // and amount cells blank.
    if (!name.empty())
        sheet.text(row, col, name, {kLineSize, isTotal || isHeading, XlsxAlign::left});
    if (isHeading || rowNo <= 0) return;
    sheet.integer(row, col + 1, rowNo, {kLineSize, false, XlsxAlign::center});
    const XlsxStyle amount{kLineSize, isTotal, XlsxAlign::right};
    sheet.amount(row, col + 2, ending, amount);
    sheet.amount(row, col + 3, opening, amount);
}

void columnHeaders(XlsxSheet& sheet, int row, const std::vector<std::string>& names, double size) {
    const XlsxStyle style{size, true, XlsxAlign::center};
    for (size_t c = 0; c < names.size(); ++c) sheet.text(row, static_cast<int>(c), names[c], style);
}

// The company, period and unit line of the two single-column-pair statements.
void statementMetaRow(XlsxSheet& sheet, int row, std::string_view companyName,
                      const std::string& periodLabel) {
    const XlsxStyle meta{kMetaSize, false, XlsxAlign::left};
    sheet.text(row, 0, preparedBy(companyName), meta);
    sheet.merge(row, 1, row, 2, periodLabel, meta);
    sheet.text(row, 3, "单位：元", meta);
}

// Column 0 takes the given width, the row-number column 8, and both amount columns 16.
void statementWidths(XlsxSheet& sheet, double first) {
    sheet.columnWidth(0, 0, first);
    sheet.columnWidth(1, 1, 8);
    sheet.columnWidth(2, 3, 16);
}

void lineAmounts(XlsxSheet& sheet, int row, const IncomeStatementLine& line) {
    sheet.integer(row, 1, line.rowNo, {kLineSize, false, XlsxAlign::center});
    const XlsxStyle amount{kLineSize, line.bold, XlsxAlign::right};
    sheet.amount(row, 2, line.ytdAmount, amount);
    sheet.amount(row, 3, line.periodAmount, amount);
}

}  // namespace

// Two four-column sides share each row: assets in columns 0 to 3 and liabilities with equity in 4
// to 7. Rows 0 to 3 hold the title, form line, meta line and headers, so report rows start at 4.
XlsxBytes buildBalanceSheetExcel(std::string_view companyName, const BalanceSheetReport& report) {
    XlsxSheet sheet("资产负债表");
    const double widths[] = {28, 6, 14, 14, 32, 6, 14, 14};
    for (int c = 0; c < 8; ++c) sheet.columnWidth(c, c, widths[c]);

    sheet.merge(0, 0, 0, 7, "资产负债表", {kTitleSize, false, XlsxAlign::center});
    sheet.merge(1, 0, 1, 7, "会小企01表", {kMetaSize, false, XlsxAlign::center});
    const XlsxStyle meta{kMetaSize, false, XlsxAlign::left};
    sheet.merge(2, 0, 2, 2, preparedBy(companyName), meta);
    sheet.merge(2, 3, 2, 4, report.endDate, meta);
    sheet.merge(2, 5, 2, 7, "单位：元", meta);
    columnHeaders(sheet, 3,
                  {"资产", "行次", "期末余额", "年初余额", "负债和所有者权益", "行次", "期末余额",
                   "年初余额"},
                  11);

    int row = 4;
    for (const auto& r : report.rows) {
        balanceSide(sheet, row, 0, r.leftName, r.leftRowNo, r.leftEnding, r.leftOpening,
                    r.leftIsTotal, r.leftIsHeading);
        balanceSide(sheet, row, 4, r.rightName, r.rightRowNo, r.rightEnding, r.rightOpening,
                    r.rightIsTotal, r.rightIsHeading);
        ++row;
    }
    return sheet.encode();
}

// Title in row 0, meta line in row 1, headers in row 2, so lines start at row 3.
XlsxBytes buildIncomeStatementExcel(std::string_view companyName,
                                    const IncomeStatementReport& report) {
    XlsxSheet sheet(report.title);  // cut to the 31 characters a sheet name may hold
    statementWidths(sheet, 42);
    sheet.merge(0, 0, 0, 3, report.title, {kTitleSize, false, XlsxAlign::center});
    statementMetaRow(sheet, 1, companyName, report.periodLabel);
    columnHeaders(sheet, 2, {"项目", "行次", "本年累计金额", report.periodColumnLabel}, 13);

    int row = 3;
    for (const auto& line : report.lines) {
        sheet.text(row, 0, line.name, {kLineSize, line.bold, XlsxAlign::left});
        lineAmounts(sheet, row, line);
        ++row;
    }
    return sheet.encode();
}

// An extra form line in row 1 pushes the headers to row 3 and the lines to row 4. A line numbered
// 0 is a heading: it is bold and has no amounts.
XlsxBytes buildCashFlowStatementExcel(std::string_view companyName,
                                      const CashFlowStatementReport& report) {
    XlsxSheet sheet(report.title);
    statementWidths(sheet, 48);
    sheet.merge(0, 0, 0, 3, report.title, {kTitleSize, false, XlsxAlign::center});
    sheet.merge(1, 0, 1, 3, "会小企03表", {kMetaSize, false, XlsxAlign::center});
    statementMetaRow(sheet, 2, companyName, report.periodLabel);
    columnHeaders(sheet, 3, {"项目", "行次", "本年累计金额", report.periodColumnLabel}, 12);

    int row = 4;
    for (const auto& line : report.lines) {
        const bool heading = line.rowNo == 0;
        sheet.text(row, 0, line.name, {kLineSize, line.bold || heading, XlsxAlign::left});
        if (!heading) lineAmounts(sheet, row, line);
        ++row;
    }
    return sheet.encode();
}

}  // namespace tavrino
