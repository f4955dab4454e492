/*
 * Renders ledger rows as xlsx workbooks. The general and detail ledgers turn each row into text
 * cells and pass them to _encodeSheet, which writes a plain sheet: meta lines, a blank line, the
 * header, then the rows. The subject-balance workbook lays out its own sheet, with column widths,
 * merged title and meta cells, styled numeric cells and a total row. A signed balance is split
 * into a debit column and a credit column by the helpers above.
 */
#include "local/book_workbooks.h"

#include <algorithm>
#include <array>

#include "local/own_parts.h"
#include "local/statement_workbooks.h"
#include "util/text.h"

namespace tavrino {

namespace {

// Balances closer to 0 than this show on neither side.
constexpr double kBalanceThreshold = 1e-7;

// A positive balance fills the debit column: 250 shows as debit and, through creditBalance, leaves
// credit empty.
std::string debitBalance(double balance) {
    return balance > kBalanceThreshold ? _amt(balance) : std::string();
}

// A negative balance shows on the credit side as its absolute value: -250 gives credit 250 and an
// empty debit.
std::string creditBalance(double balance) {
    return balance < -kBalanceThreshold ? _amt(-balance) : std::string();
}

// The four amount columns: opening rows fill the opening pair, every other row the period pair.
std::array<std::string, 4> movementColumns(bool opening, double debit, double credit) {
    // Both movement amounts pass through _amt whatever their value, unlike the balance columns,
    // which blank values within kBalanceThreshold of 0.
    if (opening) return {_amt(debit), _amt(credit), "", ""};
    return {"", "", _amt(debit), _amt(credit)};
}

}  // namespace

XlsxBytes _encodeSheet(std::string_view companyName, const std::vector<std::string>& header,
                       std::string_view period, std::string_view reportTitle,
                       const std::vector<std::vector<std::string>>& rows,
                       std::string_view sheetName,
                       const std::vector<std::vector<std::string>>& metaExtra) {
    XlsxSheet sheet(sheetName);
    // Rows are 0-based and numbered as they are written. Company, report and period take rows 0–2,
    // then each metaExtra row, a blank row and the header. With one extra row the header lands on
    // row 5 and the data start on row 6.
    int row = 0;
    sheet.textRow(row++, {"企业", std::string(companyName)});
    sheet.textRow(row++, {"报表", std::string(reportTitle)});
    sheet.textRow(row++, {"期间", std::string(period)});
    for (const auto& extra : metaExtra) sheet.textRow(row++, extra);
    sheet.textRow(row++, {""});
    sheet.textRow(row++, header);
    for (const auto& r : rows) sheet.textRow(row++, r);
    return sheet.encode();
}

XlsxBytes buildGeneralLedgerExcel(std::string_view companyName, std::string_view period,
                                  const std::vector<GeneralLedgerRow>& rows) {
    const std::vector<std::string> header{"科目编码", "科目名称", "期间",     "摘要",
                                          "期初借方", "期初贷方", "本期借方", "本期贷方",
                                          "期末借方", "期末贷方"};
    std::vector<std::vector<std::string>> table;
    table.reserve(rows.size());
    for (const auto& r : rows) {
        // Opening rows carry no period text and put their amounts in the opening pair; every other
        // kind fills the period pair.
        const bool opening = r.kind == GeneralLedgerRowKind::opening;
        const auto moves = movementColumns(opening, r.debit, r.credit);
        table.push_back({r.classId, r.className, opening ? std::string() : r.period, r.summary,
                         moves[0], moves[1], moves[2], moves[3], debitBalance(r.balance),
                         creditBalance(r.balance)});
    }
    return _encodeSheet(companyName, header, period, "总账", table, "总账");
}

XlsxBytes buildDetailLedgerExcel(std::string_view companyName, std::string_view period,
                                 const std::vector<DetailLedgerRow>& rows,
                                 std::string_view subjectLabel) {
    const std::vector<std::string> header{"日期",     "凭证号",   "摘要",
                                          "期初借方", "期初贷方", "本期借方",
                                          "本期贷方", "期末借方", "期末贷方"};
    std::vector<std::vector<std::string>> table;
    table.reserve(rows.size());
    for (const auto& r : rows) {
        // Date and voucher number appear only on entry rows. Opening rows and any other kind leave
        // them blank, and only opening rows use the opening amount pair.
        const bool entry = r.kind == DetailLedgerRowKind::entry;
        const auto moves =
            movementColumns(r.kind == DetailLedgerRowKind::opening, r.debit, r.credit);
        table.push_back({entry ? r.dateRecord : std::string(), entry ? r.voucherNo : std::string(),
                         r.summary, moves[0], moves[1], moves[2], moves[3], debitBalance(r.balance),
                         creditBalance(r.balance)});
    }
    // The detail ledger adds one meta row naming the subject, placed after the period row.
    return _encodeSheet(companyName, header, period, "明细账", table, "明细账",
                        {{"科目", std::string(subjectLabel)}});
}

XlsxBytes buildSubjectBalanceExcel(std::string_view companyName, std::string_view period,
                                   const std::vector<SubjectBalanceRow>& rows) {
    XlsxSheet sheet("科目余额");
    // The columns are level, code and name, then six amount columns (3–8) that share width 14.
    sheet.columnWidth(0, 0, 8);
    sheet.columnWidth(1, 1, 14);
    sheet.columnWidth(2, 2, 28);
    sheet.columnWidth(3, 8, 14);

    // Row 0 is the title, merged over all nine columns. Row 1 splits company, period and unit
    // across columns 0–2, 3–6 and 7–8, and row 2 holds the header.
    sheet.merge(0, 0, 0, 8, "科目余额", {16, true, XlsxAlign::center});
    sheet.rowHeight(0, 28);

    const XlsxStyle meta{10, false, XlsxAlign::left};
    sheet.merge(1, 0, 1, 2, "编制单位：" + std::string(companyName), meta);
    sheet.merge(1, 3, 1, 6, period, meta);
    sheet.merge(1, 7, 1, 8, "单位：元", meta);
    sheet.rowHeight(1, 20);

    const std::array<const char*, 9> header{"级次",     "科目编码", "科目名称",
                                            "期初借方", "期初贷方", "本期借方",
                                            "本期贷方", "期末借方", "期末贷方"};
    const XlsxStyle headerStyle{11, true, XlsxAlign::center};
    for (int c = 0; c < 9; ++c) sheet.text(2, c, header[static_cast<size_t>(c)], headerStyle);
    sheet.rowHeight(2, 22);

    // An amount of exactly 0 is left as an empty cell rather than the number 0.
    auto amountOrEmpty = [&sheet](int row, int col, double v, const XlsxStyle& style) {
        // Only an exact 0 is blanked, so 0.001 is still written as an amount. Writing empty text
        // keeps the style on the blank cell.
        if (v != 0) {
            sheet.amount(row, col, v, style);
        } else {
            sheet.text(row, col, "", style);
        }
    };

    const XlsxStyle centre{10, false, XlsxAlign::center};
    const XlsxStyle left{10, false, XlsxAlign::left};
    const XlsxStyle right{10, false, XlsxAlign::right};
    // row always points at the next free sheet row; after the loop it is the row just below the
    // last data row, where the total row goes.
    int row = 3;
    for (const auto& r : rows) {
        const std::array<double, 6> amounts{r.openingDebit, r.openingCredit, r.periodDebit,
                                            r.periodCredit, r.endingDebit,   r.endingCredit};
        sheet.integer(row, 0, r.effectiveLevel(), centre);
        sheet.text(row, 1, r.classId, left);
        sheet.text(row, 2, r.className, left);
        for (size_t k = 0; k < amounts.size(); ++k) amountOrEmpty(row, 3 + static_cast<int>(k), amounts[k], right);
        sheet.rowHeight(row, 18);
        ++row;
    }
    // Each code's own part once: a parent's own amounts beside its children's, no roll-up twice.
    std::array<double, 6> totals{};
    // Totals come only from the rows OwnParts yields, while the loop above prints every row.
    for (const SubjectBalanceRow* r : OwnParts(rows)) {
        const std::array<double, 6> amounts{r->openingDebit, r->openingCredit, r->periodDebit,
                                            r->periodCredit, r->endingDebit,   r->endingCredit};
        for (size_t k = 0; k < amounts.size(); ++k) totals[k] += amounts[k];
    }

    // The total row styles its empty first two cells bold as well, and any total that is exactly 0
    // stays blank through amountOrEmpty.
    sheet.text(row, 0, "", {10, true, XlsxAlign::center});
    sheet.text(row, 1, "", {10, true, XlsxAlign::left});
    sheet.text(row, 2, "合  计", {10, true, XlsxAlign::left});
    const XlsxStyle totalAmount{10, true, XlsxAlign::right};
    for (size_t k = 0; k < totals.size(); ++k)
        amountOrEmpty(row, 3 + static_cast<int>(k), totals[k], totalAmount);
    sheet.rowHeight(row, 20);
    return sheet.encode();
}

}  // namespace tavrino
