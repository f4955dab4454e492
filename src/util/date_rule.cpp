#include "util/date_rule.h"

#include "util/errors.h"
#include "util/form_values.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {

std::string dateRefusalText(std::string_view label) { return std::string(label) + "须为有效日期（YYYY-MM-DD）"; }

std::optional<std::string> calendarDateText(std::string_view text) {
    if (!readCalendarDate(text)) return std::nullopt;
    return trim(text);
}

std::string requireCalendarDate(std::string_view text, std::string_view label) {
    std::optional<std::string> date = calendarDateText(text);
    if (!date) throw LedgerError(dateRefusalText(label));
    return std::move(*date);
}

std::string requireMonth(std::string_view text, std::string_view refusal) {
    std::string month = PeriodUtil::normalize(text);
    if (month.empty()) throw LedgerError(std::string(refusal));
    return month;
}

}  // namespace tavrino
