#include "platform/clock/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t BiosTicksFor(std::uint64_t secondsSinceMidnight) {
    return static_cast<std::uint32_t>(secondsSinceMidnight * 1193182u / 65536u);
}

TEST(ClockTest, TicksSinceMidnight) {
    struct Case {
        std::uint64_t microseconds;
        std::uint32_t ticks;
    };
    const std::vector<Case> cases = {
        {0, 0},
        {54925, 0},  // one tick is 54925.4 microseconds
        {54926, 1},
        {1000000, 18},     // 18.2 a second
        {60000000, 1092},  // the minute the door counts in
        {3600000000ull, 65543},
        {43200000000ull, 786521},   // noon
        {86399999999ull, 1573042},  // the last tick of the day
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::BiosTicksAt(c.microseconds), c.ticks) << c.microseconds;
}

TEST(ClockTest, TickCountFollowsTheRealTimeClock) {
    std::uint32_t before = platform::BiosTickCount();
    platform::DelayMs(120);
    std::uint32_t after = platform::BiosTickCount();
    EXPECT_LE(after, 0x1800B0u);
    if (after >= before) {  // not across midnight
        EXPECT_GE(after - before, 2u);
        EXPECT_LE(after - before, 20u);
    }
}

// Sets TZ for one test and puts back what was there.
class TimeZone {
   public:
    explicit TimeZone(const char* zone) {
        if (const char* old = getenv("TZ")) saved_ = old;
        hadOne_ = getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadOne_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

   private:
    std::string saved_;
    bool hadOne_ = false;
};

// Moments of the real-time clock and the tick count they give in local time,
// read in order (the count is worked out once per second of the clock).
struct ClockCase {
    const char* name;
    const char* zone;
    std::int64_t unixSeconds;
    long nanoseconds;
    std::uint32_t ticks;
};

TEST(ClockTest, TickCountAcrossMidnightAndSummerTime) {
    const std::vector<ClockCase> cases = {
        // 2026-12-29 23:59:59 UTC, then midnight.
        {"last second of the day", "UTC", 1798588799, 0, 1573024},
        {"same second later", "UTC", 1798588799, 999999999, 1573042},
        {"midnight", "UTC", 1798588800, 0, 0},
        {"after midnight", "UTC", 1798588801, 500000000, 27},
        // 2026-03-29: 02:00 CET becomes 03:00 CEST at 01:00 UTC.
        {"before the change", "Europe/Amsterdam", 1774745999, 0, BiosTicksFor(7199)},
        {"summer time", "Europe/Amsterdam", 1774746000, 0, BiosTicksFor(10800)},
        // 2026-10-25: 03:00 CEST becomes 02:00 CET at 01:00 UTC.
        {"before the change back", "Europe/Amsterdam", 1792889999, 0, BiosTicksFor(10799)},
        {"winter time", "Europe/Amsterdam", 1792890000, 0, BiosTicksFor(7200)},
    };
    for (const ClockCase& c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(platform::BiosTicksAtTime(c.unixSeconds, c.nanoseconds), c.ticks) << c.name;
    }
}

TEST(ClockTest, LocalNowMatchesLocalTime) {
    platform::DateTime now = platform::LocalNow();
    time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    EXPECT_EQ(now.year, tm.tm_year + 1900);
    EXPECT_EQ(now.month, tm.tm_mon + 1);
    EXPECT_EQ(now.day, tm.tm_mday);
    EXPECT_EQ(now.dayOfWeek, tm.tm_wday);
    EXPECT_EQ(now.hour, tm.tm_hour);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
    EXPECT_LE(now.second, 59);
}

TEST(ClockTest, DelayIsARealSleep) {
    auto start = std::chrono::steady_clock::now();
    platform::DelayMs(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
