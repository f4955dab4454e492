#pragma once
// Accounting periods: "YYYY-MM". No operation throws for an invalid period text: invalid input
// yields "", "—", an empty list, false, or the current month, as each operation documents.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

enum class ReportGranularity { month = 0, quarter = 1, year = 2 };

struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const CivilDate&) const = default;
};

class PeriodUtil {
public:
    static std::string normalize(std::string_view period);
    static std::string currentMonth();
    static CivilDate toDate(std::string_view period);
    static std::string fromDate(const CivilDate& date);
    static int yearOf(std::string_view period);
    static int monthOf(std::string_view period);
    static int quarterOf(std::string_view period);
    static std::string shift(std::string_view period, int months);
    static std::string monthLabel(std::string_view period);
    static std::string yearLabel(int year);
    static std::string quarterLabel(int year, int quarter);
    static std::string granularityLabel(ReportGranularity g, std::string_view period);
    static std::vector<std::string> yearToDateMonths(std::string_view period);
    static std::vector<std::string> monthsOfYear(int year);
    static std::vector<std::string> monthsOfQuarter(int year, int quarter);
    static std::vector<std::string> expandGranularity(std::string_view period, ReportGranularity g);
    static std::vector<std::string> expandRange(std::string_view a, std::string_view b);
    static std::string rangeLabel(std::string_view a, std::string_view b);
    static std::string periodEndDate(std::string_view period);
    static int compare(std::string_view a, std::string_view b);
    static bool isBeforeEnable(std::string_view period, std::string_view enablePeriod);

    // Calendar helpers shared by the ledger.
    static int daysInMonth(int year, int month);
    // Days since 1970-01-01 of a Gregorian date; a month beyond 12 or a day beyond its month
    // carries into the following year or month (2024-02-30 is 1 March 2024).
    static int64_t civilDayCount(int64_t year, int64_t month, int64_t day);
    // ISO weekday (1 Monday … 7 Sunday) of a civil day count.
    static int weekdayOfDayCount(int64_t days);
    static std::string makePeriod(int year, int month);  // year as a plain number, two-digit month
    static CivilDate today();
};

}  // namespace tavrino
