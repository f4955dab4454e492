#pragma once
// Statement workbooks, the export file name and the amount text of the account-book workbooks.
#include <string>
#include <string_view>

#include "local/xlsx_workbook.h"
#include "models/statements.h"

namespace tavrino {

XlsxBytes buildBalanceSheetExcel(std::string_view companyName, const BalanceSheetReport& report);
XlsxBytes buildIncomeStatementExcel(std::string_view companyName,
                                    const IncomeStatementReport& report);
XlsxBytes buildCashFlowStatementExcel(std::string_view companyName,
                                      const CashFlowStatementReport& report);

// The amount with exactly two decimals (no thousands separators), or "" when it is 0.
std::string _amt(double x);

// company + "_" + report name + "_" + period + ".xlsx", each part made fit for a file name.
std::string suggestedExcelFileName(std::string_view companyName, std::string_view period,
                                   std::string_view reportName);

}  // namespace tavrino
