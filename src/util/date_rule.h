#pragma once
// The one rule for a date or a month that the books store, whoever typed or sent it (a form, the
// service's answers, a file, the agent): a date is read in any plain spelling of a real calendar
// day ("2024-05-18", "2024-5-18", "2024/05/18", "2024.05.18", "20240518", "2024年5月18日", blanks
// around it and a time of day after it ignored) and stored as "YYYY-MM-DD"; a text naming no
// real day (2023-02-29, 2024-02-30, 2024-13-01, 2024-00-10, "abc") is refused. A month is any
// form PeriodUtil::normalize takes ("2026-3", "2026年3月") and is stored as it normalises
// ("2026-03"). Every writer of the ledger reads with these before it writes, so a refusal reads
// the same at each door and nothing is stored on one.
#include <optional>
#include <string>
#include <string_view>

#include "util/period_util.h"

namespace tavrino {

// "<label>须为有效日期（YYYY-MM-DD）".
std::string dateRefusalText(std::string_view label);
// The day a date text names, in any of the spellings above; none otherwise.
std::optional<CivilDate> readDayText(std::string_view text);
// "YYYY-MM-DD" of a day.
std::string dayText(const CivilDate& day);
// The day as stored ("YYYY-MM-DD") when the text names a real one; none otherwise.
std::optional<std::string> calendarDateText(std::string_view text);
// The day as stored; throws LedgerError(dateRefusalText(label)) for anything else.
std::string requireCalendarDate(std::string_view text, std::string_view label);
// The normalised month; throws LedgerError(refusal) for a text that names none.
std::string requireMonth(std::string_view text, std::string_view refusal);

}  // namespace tavrino
