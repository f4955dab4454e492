#pragma once
// The month a write for a company may touch, one rule for every writer (the month and year close,
// the agent's roster, statements and invoice form): the company is in the books, the text is a
// real month "YYYY-MM" normalised as PeriodUtil does, not before the company's start month
// and, for a write asked by the service (`notAfterCurrent`), not after the current month and,
// for a company without a start month, not before its first month with vouchers (refused when it
// has none).
#include <string>

namespace tavrino {

class LocalLedger;

inline constexpr const char* kCompanyNotInBooks = "本地账本中没有该企业，未执行";
inline constexpr const char* kInvalidMonth = "属期不是有效的会计期间（应为 YYYY-MM）";
inline constexpr const char* kEnablePeriodRefusal = "账套启用年月须为有效月份（YYYY-MM）";
inline constexpr const char* kNoStartMonth = "企业未设置启用期间，账本中也还没有凭证：请先在企业管理中设置启用年月";

// The normalised month; throws LedgerError with the Chinese reason otherwise.
std::string checkedCompanyMonth(LocalLedger& ledger, const std::string& taxId, const std::string& period,
                                bool notAfterCurrent = false);
// The normalised month of a text that names one; throws LedgerError(kInvalidMonth) otherwise.
std::string checkedMonthText(const std::string& period);
// The earliest month "YYYY-MM" of the company's live vouchers; "" when it has none.
std::string firstVoucherMonth(LocalLedger& ledger, const std::string& taxId);

}  // namespace tavrino
