// The one reader of dates from outside (util/date_rule.h): every plain spelling of a real day is
// that day, stored as YYYY-MM-DD; anything naming no real day is none.
#include <gtest/gtest.h>

#include "util/date_rule.h"

using namespace tavrino;

TEST(DateRule, EveryPlainSpellingOfARealDayIsThatDay) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-18", "2024-05-18"},
        {"2024-5-18", "2024-05-18"},
        {"2024/05/18", "2024-05-18"},
        {"2024/5/8", "2024-05-08"},
        {"2024.05.18", "2024-05-18"},
        {"20240518", "2024-05-18"},
        {"2024年5月18日", "2024-05-18"},
        {"2024 年 05 月 18", "2024-05-18"},
        {" 2024-05-18 ", "2024-05-18"},
        {"\xE3\x80\x80" "20240518\t", "2024-05-18"},  // U+3000 and a tab around it
        {"2024-05-18 10:30:00", "2024-05-18"},        // a statement's time of the trade
        {"2024-05-18T10:30", "2024-05-18"},
        {"2024/05/18 9:05:01.250", "2024-05-18"},
        {"2024-02-29", "2024-02-29"},
        // Not a day: the calendar, the separators, the digits and what follows the day.
        {"2023-02-29", nullptr},
        {"2024-02-30", nullptr},
        {"2024-13-01", nullptr},
        {"2024-00-10", nullptr},
        {"20241301", nullptr},
        {"2024年2月30日", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"2024-05", nullptr},  // a month alone names no day; the callers decide its day
        {"2024-05/18", nullptr},
        {"2024518", nullptr},
        {"24-05-18", nullptr},
        {"2024-005-18", nullptr},
        {"２０２４-05-18", nullptr},
        {"2024-05-18x", nullptr},
        {"2024-05-18 25:00", nullptr},
        {"2024-05-18 10:61", nullptr},
        {"1899-12-31", nullptr},
    };
    for (const auto& [text, day] : cases) {
        SCOPED_TRACE(text);
        const std::optional<std::string> read = calendarDateText(text);
        if (day) {
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, day);
            EXPECT_EQ(requireCalendarDate(text, "凭证日期"), day);
        } else {
            EXPECT_FALSE(read.has_value()) << *read;
            try {
                requireCalendarDate(text, "凭证日期");
                ADD_FAILURE() << "taken";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "凭证日期须为有效日期（YYYY-MM-DD）");
            }
        }
    }
}
