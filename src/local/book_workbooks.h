#pragma once
// General-ledger, detail-ledger and subject-balance workbooks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/xlsx_workbook.h"
#include "models/books.h"

namespace tavrino {

XlsxBytes buildGeneralLedgerExcel(std::string_view companyName, std::string_view period,
                                  const std::vector<GeneralLedgerRow>& rows);

XlsxBytes buildDetailLedgerExcel(std::string_view companyName, std::string_view period,
                                 const std::vector<DetailLedgerRow>& rows,
                                 std::string_view subjectLabel);

XlsxBytes buildSubjectBalanceExcel(std::string_view companyName, std::string_view period,
                                   const std::vector<SubjectBalanceRow>& rows);

// The plain text sheet of the two account books: company, report and period lines, the extra
// header lines, one empty line, then the column header and the data rows.
XlsxBytes _encodeSheet(std::string_view companyName, const std::vector<std::string>& header,
                       std::string_view period, std::string_view reportTitle,
                       const std::vector<std::vector<std::string>>& rows,
                       std::string_view sheetName,
                       const std::vector<std::vector<std::string>>& metaExtra = {});

}  // namespace tavrino
