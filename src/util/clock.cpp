/*
 * Gives the current time from a replaceable function or the system clock, and turns time points
 * into local calendar fields and the texts built from them.
 */
#include "util/clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace tavrino {
namespace {
// One lock covers both replacing the function and calling it. The override runs under the lock, so
// it must not call Clock::now itself.
std::mutex g_mutex;
// A function-local static is built on first use, whatever order static objects are set up in.
std::function<TimePoint()>& override() {
    static std::function<TimePoint()> fn;
    return fn;
}
}  // namespace

TimePoint Clock::now() {
    std::lock_guard lock(g_mutex);
    if (override()) return override()();
    return std::chrono::system_clock::now();
}

void Clock::setForTesting(std::function<TimePoint()> fn) {
    std::lock_guard lock(g_mutex);
    override() = std::move(fn);
}

LocalDateTime toLocal(TimePoint tp) {
    using namespace std::chrono;
    const auto secs = time_point_cast<seconds>(tp);
    auto micros = duration_cast<microseconds>(tp - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    // time_point_cast truncates toward zero. For -1.25 s, that gives secs -1 and micros -250000,
    // which become 750000 with t at -2.
    if (micros < 0) { micros += 1000000; --t; }
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(micros)};
}

TimePoint fromLocal(const LocalDateTime& dt) {
    std::tm tm{};
    tm.tm_year = dt.year - 1900;
    tm.tm_mon = dt.month - 1;
    tm.tm_mday = dt.day;
    tm.tm_hour = dt.hour;
    tm.tm_min = dt.minute;
    tm.tm_sec = dt.second;
    // -1 lets mktime decide daylight saving time. mktime also carries out-of-range fields over, so
    // day 32 becomes the next month.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return std::chrono::system_clock::from_time_t(t) + std::chrono::microseconds(dt.microsecond);
}

std::string isoTimestamp(TimePoint tp) {
    const LocalDateTime d = toLocal(tp);
    char buf[64];
    // 123456 µs gives ms 123 and us 456, written as ".123456". 123000 µs gives ".123".
    const int ms = d.microsecond / 1000;
    const int us = d.microsecond % 1000;
    if (us != 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second, ms, us);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second, ms);
    return buf;
}

std::string nowIso() { return isoTimestamp(Clock::now()); }

std::string isoDate(TimePoint tp) {
    const LocalDateTime d = toLocal(tp);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

}  // namespace tavrino
