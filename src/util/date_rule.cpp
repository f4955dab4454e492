/*
 * Trims the text and tries five regex spellings in turn, each of which must match the whole text.
 * The first spelling that matches decides alone. Its day is kept only when it is a real calendar
 * date from 1900 on and any time after it is in range. Days are written zero-padded. The require
 * functions throw LedgerError where the plain readers give none.
 */
#include "util/date_rule.h"

#include <cstdio>
#include <regex>

#include "util/errors.h"
#include "util/text.h"

namespace tavrino {

namespace {

// An unmatched optional group counts as 0, so a time without seconds reads its seconds as 0.
int groupNumber(const std::smatch& m, size_t i) { return m[i].matched ? std::stoi(m[i].str()) : 0; }

// A bank statement or a sheet may write the time of the trade after its day.
bool soundTimeOfDay(const std::smatch& m, size_t first) {
    // A text with no time part passes. "2024-05-18 24:00" is refused, while "2024-05-18T9:30"
    // passes.
    if (!m[first].matched) return true;
    return groupNumber(m, first) < 24 && groupNumber(m, first + 1) < 60 && groupNumber(m, first + 2) < 60;
}

}  // namespace

std::string dateRefusalText(std::string_view label) { return std::string(label) + "须为有效日期（YYYY-MM-DD）"; }

std::optional<CivilDate> readDayText(std::string_view text) {
    // Year, month and day are groups 1 to 3 of each spelling, the time of day 4 to 6.
    static const std::string kTime = R"((?:(?:T|\s+)(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d{1,9})?)?)?$)";
    static const std::string kSpace = "(?:\\s|\xE3\x80\x80)*";  // U+3000 too
    static const std::regex kSpellings[] = {
        std::regex(R"(^(\d{4})-(\d{1,2})-(\d{1,2}))" + kTime),
        std::regex(R"(^(\d{4})/(\d{1,2})/(\d{1,2}))" + kTime),
        std::regex(R"(^(\d{4})\.(\d{1,2})\.(\d{1,2}))" + kTime),
        std::regex(R"(^(\d{4})(\d{2})(\d{2}))" + kTime),
        std::regex("^(\\d{4})" + kSpace + "年" + kSpace + "(\\d{1,2})" + kSpace + "月" + kSpace + "(\\d{1,2})" +
                   kSpace + "(?:日)?" + kTime),
    };
    const std::string t = trim(text);
    for (const std::regex& spelling : kSpellings) {
        std::smatch m;
        // "20240230" matches the fourth spelling, then fails the day check and returns none. No
        // later spelling is tried after a match.
        if (!std::regex_match(t, m, spelling)) continue;
        const CivilDate d{groupNumber(m, 1), groupNumber(m, 2), groupNumber(m, 3)};
        // The year must be 1900 or later, so "1899-12-31" is refused even though it is a real day.
        const bool realDay = d.year >= 1900 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                             d.day <= PeriodUtil::daysInMonth(d.year, d.month);
        if (!realDay || !soundTimeOfDay(m, 4)) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::string dayText(const CivilDate& day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", day.year, day.month, day.day);
    return buf;
}

std::optional<std::string> calendarDateText(std::string_view text) {
    const std::optional<CivilDate> day = readDayText(text);
    if (!day) return std::nullopt;
    return dayText(*day);
}

std::string requireCalendarDate(std::string_view text, std::string_view label) {
    std::optional<std::string> date = calendarDateText(text);
    if (!date) throw LedgerError(dateRefusalText(label));
    return std::move(*date);
}

std::string requireMonth(std::string_view text, std::string_view refusal) {
    std::string month = PeriodUtil::normalize(text);
    // An empty result from normalize is the only refusal; the caller's text is thrown as is.
    if (month.empty()) throw LedgerError(std::string(refusal));
    return month;
}

}  // namespace tavrino
