// The ledger's own period helpers used by the voucher writers.
#include <cstdio>
#include <stdexcept>

#include "local/local_ledger.h"
#include "util/date_rule.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

// Gives the month after a year-month text: "2024-12" gives year 2025 month 1, and "2024-03" gives
// 2024 month 4. Only the first seven characters are read and the separator is not checked. A short
// text, or a month outside 1..12, gives an empty string.
std::string LocalLedger::_nextPeriod(std::string_view text) {
    const std::string t = trim(text);
    if (utf16Length(t) < 7 || t.size() < 7) return {};
    const auto year = parseInt64(t.substr(0, 4));
    const auto month = parseInt64(t.substr(5, 2));
    if (!year || !month || *month < 1 || *month > 12) return {};
    return *month == 12 ? PeriodUtil::makePeriod(static_cast<int>(*year) + 1, 1)
                        : PeriodUtil::makePeriod(static_cast<int>(*year), static_cast<int>(*month) + 1);
}

double LocalLedger::_round2(double v) { return round2(v); }

std::string LocalLedger::_defaultPeriod() { return PeriodUtil::currentMonth(); }

// Blank or unreadable text gives nullopt rather than an empty string.
std::optional<std::string> LocalLedger::_normalizePeriodYm(const std::optional<std::string>& text) {
    std::string p = PeriodUtil::normalize(text.value_or(""));
    if (p.empty()) return std::nullopt;
    return p;
}

// Builds a date inside the book period. The day comes from the given date, or is the period's last
// day, and is clamped to the month's length. Example: date "2024-01-31" with period "2024-02"
// reads day 31, clamps it to 29 and gives "2024-02-29". A blank date gives the last day. A blank
// or unreadable period falls back to the current month.
std::string LocalLedger::_dateForAccountingPeriod(std::string_view date, std::string_view period) {
    const std::string p = _normalizePeriodYm(std::string(period)).value_or(_defaultPeriod());
    const CivilDate pd = PeriodUtil::toDate(p);
    const int last = PeriodUtil::daysInMonth(pd.year, pd.month);
    const std::string d = trim(date);
    int day = last;
    // A day in any plain spelling gives its own day; other texts keep the old reading.
    if (const std::optional<CivilDate> read = readDayText(d)) {
        day = read->day;
    } else if (d.size() >= 10) {
        if (const auto n = parseInt64(d.substr(8, 2))) day = static_cast<int>(*n);
    }
    if (day < 1) day = 1;
    if (day > last) day = last;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", day);
    return p + "-" + buf;
}

// Appends the month's last day to the text as it was given: "2024-02" gives "2024-02-29". A text
// under seven characters comes back unchanged, and an unreadable year or month throws LedgerError.
std::string LocalLedger::_periodEndDate(std::string_view text) {
    if (text.size() < 7) return std::string(text);
    const auto year = parseInt64(text.substr(0, 4));
    const auto month = parseInt64(text.substr(5, 2));
    if (!year || !month) throw LedgerError("无效的期间: " + std::string(text));
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", PeriodUtil::daysInMonth(static_cast<int>(*year), static_cast<int>(*month)));
    return std::string(text) + "-" + buf;
}

}  // namespace tavrino
