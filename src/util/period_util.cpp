/*
 * Parses period text in three spellings into the canonical "YYYY-MM" form, and builds labels,
 * month lists, ranges and calendar arithmetic on that form. Every operation that takes period text
 * reaches normalize, directly or through toDate, so unparsable text is caught once. Each operation
 * then picks its own fallback: "", "—", an empty list, false, or the current month. Arithmetic
 * goes through normalizeYearMonth, so a month outside 1..12 still gives a valid period. Normalized
 * periods always have a four-digit year and a two-digit month, so plain string comparison orders
 * them.
 */
#include "util/period_util.h"

#include <cstdio>

#include "util/clock.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Skips ASCII and Unicode white space in the Chinese form.
size_t skipSpace(std::string_view s, size_t i) {
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v') {
            ++i;
        } else if (s.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
            i += 3;
        } else {
            break;
        }
    }
    return i;
}

// Callers pass only matched ASCII digit runs, so no character is checked here; an empty view gives
// 0.
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Rolls a month number outside 1..12 into the neighbouring years.
void normalizeYearMonth(int& year, int& month) {
    // Integer division truncates toward zero, so a negative m0 is floored by hand. Month 0 of 2024
    // gives m0 = -1, year 2024 - (1+11)/12 = 2023, and month ((-1%12)+12)%12+1 = 12, which is
    // 2023-12. Month 14 gives year +1 and month 2.
    int m0 = month - 1;
    year += m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    month = m0 + 1;
}

}  // namespace

std::string PeriodUtil::makePeriod(int year, int month) {
    normalizeYearMonth(year, month);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d-%02d", year, month);
    return buf;
}

std::string PeriodUtil::normalize(std::string_view input) {
    const std::string t = trim(input);
    if (t.empty()) return {};
    const std::string_view s(t);
    std::string_view yearDigits, monthDigits;
    bool matched = false;
    // Separated form.
    if (s.size() >= 6 && s.size() <= 7 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) &&
        (s[4] == '-' || s[4] == '/' || s[4] == '.')) {
        auto m = s.substr(5);
        if (!m.empty() && m.size() <= 2 && isDigit(m[0]) && (m.size() == 1 || isDigit(m[1]))) {
            yearDigits = s.substr(0, 4);
            monthDigits = m;
            matched = true;
        }
    }
    // Compact form.
    if (!matched && s.size() == 6 && isAsciiDigits(s)) {
        yearDigits = s.substr(0, 4);
        monthDigits = s.substr(4, 2);
        matched = true;
    }
    // Chinese form: YYYY [ws] 年 [ws] M{1,2} [ws] [月]
    if (!matched && s.size() >= 4 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3])) {
        size_t i = skipSpace(s, 4);
        // "年" and "月" are each three UTF-8 bytes, hence the three-byte compare and advance. White
        // space may surround them, as in "2024 年 3 月".
        if (s.substr(i, 3) == "年") {
            i = skipSpace(s, i + 3);
            const size_t ms = i;
            while (i < s.size() && isDigit(s[i]) && i - ms < 3) ++i;
            const size_t mlen = i - ms;
            if (mlen >= 1 && mlen <= 2) {
                size_t j = skipSpace(s, i);
                if (j == s.size()) {
                    matched = true;
                } else if (s.substr(j, 3) == "月" && j + 3 == s.size()) {
                    matched = true;
                }
                if (matched) {
                    yearDigits = s.substr(0, 4);
                    monthDigits = s.substr(ms, mlen);
                }
            }
        }
    }
    if (!matched) return {};
    const int month = digitsValue(monthDigits);
    // The year is any four digits, but "2024-13" and "2024-0" are rejected here.
    if (month < 1 || month > 12) return {};
    char buf[8];
    // The month is zero-padded, so "2024/3" and "2024年3月" both become "2024-03".
    std::snprintf(buf, sizeof buf, "%02d", month);
    return std::string(yearDigits) + "-" + buf;
}

CivilDate PeriodUtil::today() {
    const LocalDateTime d = toLocal(Clock::now());
    return {d.year, d.month, d.day};
}

std::string PeriodUtil::currentMonth() {
    const CivilDate d = today();
    return makePeriod(d.year, d.month);
}

CivilDate PeriodUtil::toDate(std::string_view period) {
    const std::string p = normalize(period);
    // Invalid text falls back to the first day of the current month, so yearOf, monthOf, quarterOf
    // and shift never fail.
    if (p.empty()) {
        const CivilDate d = today();
        return {d.year, d.month, 1};
    }
    // The fixed offsets rely on normalize's "YYYY-MM" layout.
    return {digitsValue(std::string_view(p).substr(0, 4)), digitsValue(std::string_view(p).substr(5, 2)), 1};
}

std::string PeriodUtil::fromDate(const CivilDate& date) { return makePeriod(date.year, date.month); }

int PeriodUtil::yearOf(std::string_view period) { return toDate(period).year; }
int PeriodUtil::monthOf(std::string_view period) { return toDate(period).month; }
// Month 8 gives (8-1)/3+1 = 3.
int PeriodUtil::quarterOf(std::string_view period) { return (monthOf(period) - 1) / 3 + 1; }

std::string PeriodUtil::shift(std::string_view period, int months) {
    const CivilDate d = toDate(period);
    // The month may overflow and is rolled by makePeriod: "2024-11" shifted by 3 gives month 14,
    // which becomes "2025-02".
    return makePeriod(d.year, d.month + months);
}

std::string PeriodUtil::monthLabel(std::string_view period) {
    const std::string p = normalize(period);
    if (p.empty()) return "—";
    const CivilDate d = toDate(p);
    // The month is not padded here: "2024-03" becomes "2024年3月".
    return std::to_string(d.year) + "年" + std::to_string(d.month) + "月";
}

std::string PeriodUtil::yearLabel(int year) { return std::to_string(year) + "年度"; }

std::string PeriodUtil::quarterLabel(int year, int quarter) {
    return std::to_string(year) + "年第" + std::to_string(quarter) + "季度";
}

std::string PeriodUtil::granularityLabel(ReportGranularity g, std::string_view period) {
    const std::string p = normalize(period);
    if (p.empty()) return "—";
    switch (g) {
        case ReportGranularity::month:
            return monthLabel(p);
        case ReportGranularity::quarter:
            return quarterLabel(yearOf(p), quarterOf(p));
        case ReportGranularity::year:
            return yearLabel(yearOf(p));
    }
    // Reached only for a value outside the three enumerators.
    return "—";
}

std::vector<std::string> PeriodUtil::yearToDateMonths(std::string_view period) {
    const std::string p = normalize(period);
    if (p.empty()) return {};
    const CivilDate d = toDate(p);
    std::vector<std::string> out;
    // "2024-03" gives 2024-01, 2024-02 and 2024-03.
    for (int m = 1; m <= d.month; ++m) out.push_back(makePeriod(d.year, m));
    return out;
}

std::vector<std::string> PeriodUtil::monthsOfYear(int year) {
    std::vector<std::string> out;
    for (int m = 1; m <= 12; ++m) out.push_back(makePeriod(year, m));
    return out;
}

std::vector<std::string> PeriodUtil::monthsOfQuarter(int year, int quarter) {
    // An out-of-range quarter is clamped instead of rejected.
    if (quarter < 1) quarter = 1;
    if (quarter > 4) quarter = 4;
    // Quarter 2 gives months 4, 5 and 6.
    return {makePeriod(year, 3 * quarter - 2), makePeriod(year, 3 * quarter - 1), makePeriod(year, 3 * quarter)};
}

std::vector<std::string> PeriodUtil::expandGranularity(std::string_view period, ReportGranularity g) {
    const std::string p = normalize(period);
    if (p.empty()) return {};
    switch (g) {
        case ReportGranularity::month:
            return {p};
        case ReportGranularity::quarter:
            return monthsOfQuarter(yearOf(p), quarterOf(p));
        case ReportGranularity::year:
            return monthsOfYear(yearOf(p));
    }
    return {};
}

std::vector<std::string> PeriodUtil::expandRange(std::string_view a, std::string_view b) {
    std::string pa = normalize(a), pb = normalize(b);
    if (pa.empty() || pb.empty()) return {};
    // Canonical periods compare correctly as strings, so reversed arguments are swapped.
    if (pb < pa) std::swap(pa, pb);
    CivilDate cur = toDate(pa);
    const CivilDate end = toDate(pb);
    std::vector<std::string> out;
    // Inclusive of both ends: "2024-11" to "2025-01" gives three months.
    while (cur.year < end.year || (cur.year == end.year && cur.month <= end.month)) {
        out.push_back(makePeriod(cur.year, cur.month));
        if (++cur.month > 12) { cur.month = 1; ++cur.year; }
    }
    return out;
}

std::string PeriodUtil::rangeLabel(std::string_view a, std::string_view b) {
    std::string pa = normalize(a), pb = normalize(b);
    if (pa.empty() || pb.empty()) return "—";
    if (pb < pa) std::swap(pa, pb);
    // A one-month range is labelled by the period alone.
    if (pa == pb) return pa;
    return pa + " 至 " + pb;
}

int64_t PeriodUtil::civilDayCount(int64_t year, int64_t month, int64_t day) {
    // Months past 12 carry into years; days past the month's end carry through the day count.
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    // Days from civil (proleptic Gregorian), era-based.
    const int64_t y = month <= 2 ? year - 1 : year;
    // Hand-floored so that a negative year falls into the preceding 400-year era of 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Counts months from March (March 0 … February 11), so a leap day falls last in its year and
    // doy needs no leap test.
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin to 1970-01-01. For that date, y = 1969, era = 4, yoe = 369, mp = 10,
    // doy = 306, and doe = 134685 + 92 - 3 + 306 = 135080. Then 4*146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468 + (day - 1);
}

int PeriodUtil::weekdayOfDayCount(int64_t days) {
    // 1970-01-01 was a Thursday (4).
    const int64_t w = (days % 7 + 7) % 7;  // 0 = Thursday
    // Day 4 (1970-01-05) gives (4+3)%7+1 = 1, Monday. The double modulo handles days before 1970:
    // day -1 gives w = 6 and 3, Wednesday.
    return static_cast<int>((w + 3) % 7) + 1;
}

int PeriodUtil::daysInMonth(int year, int month) {
    normalizeYearMonth(year, month);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        // Gregorian leap rule: 2024 and 2000 are leap years, 1900 is not.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

std::string PeriodUtil::periodEndDate(std::string_view period) {
    const std::string p = normalize(period);
    if (p.empty()) return {};
    const CivilDate d = toDate(p);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", daysInMonth(d.year, d.month));
    // "2024-02" gives "2024-02-29".
    return p + "-" + buf;
}

int PeriodUtil::compare(std::string_view a, std::string_view b) {
    // Invalid text normalizes to "", which sorts before every valid period.
    const int c = normalize(a).compare(normalize(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool PeriodUtil::isBeforeEnable(std::string_view period, std::string_view enablePeriod) {
    const std::string p = normalize(period), e = normalize(enablePeriod);
    // Invalid text on either side never counts as before.
    if (p.empty() || e.empty()) return false;
    return p < e;
}

}  // namespace tavrino
