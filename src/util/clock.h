#pragma once
// Time stamps and the injectable clock. Stamps are local ISO-8601 without zone:
// milliseconds, plus microseconds when they are not zero (2024-03-05T14:07:09.123456).
#include <chrono>
#include <functional>
#include <string>

namespace tavrino {

using TimePoint = std::chrono::system_clock::time_point;

struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
};

class Clock {
public:
    static TimePoint now();
    // Tests pin the clock; an empty function restores the system clock.
    static void setForTesting(std::function<TimePoint()> fn);
};

LocalDateTime toLocal(TimePoint tp);
TimePoint fromLocal(const LocalDateTime& dt);
std::string isoTimestamp(TimePoint tp);
std::string nowIso();
// "YYYY-MM-DD" of the local date.
std::string isoDate(TimePoint tp);

}  // namespace tavrino
