/*
 * Tests month-period text: many written forms normalized to YYYY-MM, labels, month lists and
 * ranges, end dates and comparisons, plus the ledger's own period helpers. Functions that fall
 * back to the current month read a clock pinned by PinnedClock to 2025-07-15, so their
 * expectations hold on any day. The pin lasts as long as the PinnedClock object, so a test that
 * needs it keeps one alive for its whole body.
 */
#include <gtest/gtest.h>

#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/period_util.h"

using namespace tavrino;

namespace {
// Pins "now" to 2025-07-15 for the fallbacks that read the clock.
struct PinnedClock {
    // The pinned function returns noon on 2025-07-15 in local time.
    PinnedClock() { Clock::setForTesting([] { return fromLocal({2025, 7, 15, 12, 0, 0, 0}); }); }
    // An empty function clears the override, so later tests read the real clock again.
    ~PinnedClock() { Clock::setForTesting({}); }
};
}  // namespace

TEST(PeriodUtil, NormalizeAcceptedAndRejectedForms) {
    // Accepted forms use a slash, a dot, six digits, or 年/月 with or without blanks, and all come
    // out zero-padded; month 0 or 13, two-digit years, three-digit months, full dates, full-width
    // digits and trailing text give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {" 2024/3 ", "2024-03"}, {"2024.12", "2024-12"}, {"202412", "2024-12"}, {"2024年12月", "2024-12"},
        {"2024 年 3", "2024-03"}, {"2024 年 03 月", "2024-03"}, {"2024-3", "2024-03"}, {"0999-05", "0999-05"},
        {"2024-00", ""}, {"2024-13", ""}, {"202413", ""}, {"2024年0月", ""}, {"24-03", ""}, {"2024-003", ""},
        {"2024-03-01", ""}, {"", ""}, {"2024", ""}, {"２０２４-03", ""}, {"2024年3月x", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(PeriodUtil::normalize(in), want) << in;
}

TEST(PeriodUtil, LabelsListsAndRanges) {
    EXPECT_EQ(PeriodUtil::monthLabel("2024-03"), "2024年3月");
    EXPECT_EQ(PeriodUtil::monthLabel("junk"), "—");
    EXPECT_EQ(PeriodUtil::granularityLabel(ReportGranularity::quarter, "2024-05"), "2024年第2季度");
    EXPECT_EQ(PeriodUtil::granularityLabel(ReportGranularity::year, "2024-05"), "2024年度");
    EXPECT_EQ(PeriodUtil::yearToDateMonths("2024-03"), (std::vector<std::string>{"2024-01", "2024-02", "2024-03"}));
    EXPECT_TRUE(PeriodUtil::yearToDateMonths("x").empty());
    EXPECT_EQ(PeriodUtil::monthsOfQuarter(2024, 0).front(), "2024-01");
    EXPECT_EQ(PeriodUtil::monthsOfQuarter(2024, 7).back(), "2024-12");
    EXPECT_EQ(PeriodUtil::expandGranularity("2024-05", ReportGranularity::quarter),
              (std::vector<std::string>{"2024-04", "2024-05", "2024-06"}));
    EXPECT_EQ(PeriodUtil::expandGranularity("2024-05", ReportGranularity::month), (std::vector<std::string>{"2024-05"}));
    // Ends given in reverse order still list the months from the earlier to the later, inclusive:
    // 2023-11 to 2024-03 is five months.
    const auto r = PeriodUtil::expandRange("2024-03", "2023-11");
    EXPECT_EQ(r, (std::vector<std::string>{"2023-11", "2023-12", "2024-01", "2024-02", "2024-03"}));
    // Both ends normalize to 2024-02, so the range is one month; an unreadable end gives no months
    // at all.
    EXPECT_EQ(PeriodUtil::expandRange("2024-02", "2024/2").size(), 1u);
    EXPECT_TRUE(PeriodUtil::expandRange("2024-02", "bad").empty());
    EXPECT_EQ(PeriodUtil::rangeLabel("2024-03", "2024-01"), "2024-01 至 2024-03");
    EXPECT_EQ(PeriodUtil::rangeLabel("2024-02", "2024/2"), "2024-02");
    EXPECT_EQ(PeriodUtil::rangeLabel("2024-02", ""), "—");
    EXPECT_EQ(PeriodUtil::periodEndDate("2023-02"), "2023-02-28");
    EXPECT_EQ(PeriodUtil::periodEndDate("2024-02"), "2024-02-29");
    EXPECT_EQ(PeriodUtil::periodEndDate("2024-12"), "2024-12-31");
    // compare normalizes first, so 2024-1 equals 2024-01; an unreadable period sorts before a
    // valid one, and two unreadable ones are equal.
    EXPECT_EQ(PeriodUtil::compare("2024-1", "2024-01"), 0);
    EXPECT_EQ(PeriodUtil::compare("bad", "2024-01"), -1);
    EXPECT_EQ(PeriodUtil::compare("bad", "worse"), 0);
    EXPECT_TRUE(PeriodUtil::isBeforeEnable("2024-01", "2024-02"));
    EXPECT_FALSE(PeriodUtil::isBeforeEnable("2024-02", "2024-02"));
    EXPECT_FALSE(PeriodUtil::isBeforeEnable("bad", "2024-02"));
}

TEST(PeriodUtil, ShiftAndFallbacksToCurrentMonth) {
    PinnedClock pin;
    EXPECT_EQ(PeriodUtil::shift("2024-01", -1), "2023-12");
    EXPECT_EQ(PeriodUtil::shift("2024-11", 14), "2026-01");
    // The shifted year is written without padding (999-06), while normalize keeps 0999.
    EXPECT_EQ(PeriodUtil::shift("0999-05", 1), "999-06");
    EXPECT_EQ(PeriodUtil::monthLabel("0999-05"), "999年5月");
    EXPECT_EQ(PeriodUtil::currentMonth(), "2025-07");
    // Each reader falls back to the pinned month for bad input: July 2025 is in quarter 3, and
    // toDate gives its first day.
    EXPECT_EQ(PeriodUtil::yearOf("bad"), 2025);
    EXPECT_EQ(PeriodUtil::monthOf("bad"), 7);
    EXPECT_EQ(PeriodUtil::quarterOf("bad"), 3);
    EXPECT_EQ(PeriodUtil::toDate("bad"), (CivilDate{2025, 7, 1}));
    EXPECT_EQ(PeriodUtil::shift("bad", 1), "2025-08");
}

TEST(LedgerPeriods, PrivateHelpers) {
    PinnedClock pin;
    EXPECT_EQ(LocalLedger::_nextPeriod("2024-12"), "2025-01");
    // A full date counts as its month, but a one-digit month or month 13 gives an empty string.
    EXPECT_EQ(LocalLedger::_nextPeriod("2024-03-15"), "2024-04");
    EXPECT_EQ(LocalLedger::_nextPeriod("2024-1"), "");
    EXPECT_EQ(LocalLedger::_nextPeriod("2024-13"), "");
    // The day is kept where the target month has it, else clamped: 31 in February 2024 becomes 29;
    // an empty date gives the month's end, day 00 becomes 01, and a bad period takes the pinned
    // month with the day kept (2025-07-05).
    EXPECT_EQ(LocalLedger::_dateForAccountingPeriod("2024-01-31", "2024-02"), "2024-02-29");
    EXPECT_EQ(LocalLedger::_dateForAccountingPeriod("", "2024-02"), "2024-02-29");
    EXPECT_EQ(LocalLedger::_dateForAccountingPeriod("2024-03-00", "2024-03"), "2024-03-01");
    EXPECT_EQ(LocalLedger::_dateForAccountingPeriod("2024-03-05", "bad"), "2025-07-05");
    EXPECT_EQ(LocalLedger::_periodEndDate("2024-02"), "2024-02-29");
    // Input _periodEndDate cannot read comes back unchanged.
    EXPECT_EQ(LocalLedger::_periodEndDate("2024"), "2024");
    EXPECT_EQ(LocalLedger::_normalizePeriodYm(std::nullopt), std::nullopt);
    EXPECT_EQ(LocalLedger::_normalizePeriodYm(std::string("2024/3")), "2024-03");
    EXPECT_EQ(LocalLedger::_defaultPeriod(), "2025-07");
}
