#pragma once
// The one rule for a date or a month that the books store, whoever typed or sent it (a form, the
// service's answers, a file): a date is "YYYY-MM-DD" naming a real calendar day (2024-02-29 yes;
// 2023-02-29, 2024-02-30, 2024-13-01 and 2024-00-10 no); a month is any form PeriodUtil::normalize
// takes ("2026-3", "2026年3月") and is stored as it normalises ("2026-03"). Every writer of the
// ledger checks with these before it writes, so a refusal reads the same at each door and
// nothing is stored on one.
#include <optional>
#include <string>
#include <string_view>

namespace tavrino {

// "<label>须为有效日期（YYYY-MM-DD）".
std::string dateRefusalText(std::string_view label);
// The trimmed date when it names a real day; none otherwise.
std::optional<std::string> calendarDateText(std::string_view text);
// The trimmed date; throws LedgerError(dateRefusalText(label)) for anything else.
std::string requireCalendarDate(std::string_view text, std::string_view label);
// The normalised month; throws LedgerError(refusal) for a text that names none.
std::string requireMonth(std::string_view text, std::string_view refusal);

}  // namespace tavrino
