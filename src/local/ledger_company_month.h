#pragma once
// The month a write for a company may touch, one rule for every writer (the month close, the
// agent's roster and invoice form): the company is in the books, the text is a real month
// "YYYY-MM" normalised as PeriodUtil does, not before the company's start month and, for a write
// asked by the service, not after the current month.
#include <string>

namespace tavrino {

class LocalLedger;

inline constexpr const char* kCompanyNotInBooks = "本地账本中没有该企业，未执行";

// The normalised month; throws LedgerError with the Chinese reason otherwise.
std::string checkedCompanyMonth(LocalLedger& ledger, const std::string& taxId, const std::string& period,
                                bool notAfterCurrent = false);

}  // namespace tavrino
