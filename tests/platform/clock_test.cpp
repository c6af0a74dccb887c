#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <vector>

namespace {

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
