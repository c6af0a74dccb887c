// The timed wait and the idle pause: a wait lasts its requested time whatever
// the tick count does meanwhile (midnight, the clock set back or forward), and
// an idle door sleeps until the watch next has something to do.
#include "console/timed_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "console/key_input.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "support/link_fixture.h"

namespace {

// A tick count that runs on from `start` by one a call and jumps by `jump` at
// the tenth call (a change of the clock, or midnight when it lands on 0).
std::uint32_t tickStart = 0;
std::int64_t tickJump = 0;
int tickCalls = 0;
std::uint32_t JumpingTicks() {
    ++tickCalls;
    std::int64_t now =
        static_cast<std::int64_t>(tickStart) + tickCalls + (tickCalls >= 10 ? tickJump : 0);
    if (now >= 0x1800B0) now -= 0x1800B0;  // the count starts again at midnight
    if (now < 0) now += 0x1800B0;
    return static_cast<std::uint32_t>(now);
}

struct ClockJump {
    const char* name;
    std::uint32_t start;
    std::int64_t jump;
};
void PrintTo(const ClockJump& c, std::ostream* os) {
    *os << c.name;
}

class TimedWaitAcrossClockJumps : public ::testing::TestWithParam<ClockJump> {
   protected:
    void SetUp() override {
        linktest::ResetDoor(true);
        Set(session.exitInfo, exitinfo::timeLimit, 1000);
        saved = watchTickSource;
        tickStart = GetParam().start;
        tickJump = GetParam().jump;
        tickCalls = 0;
        watchTickSource = JumpingTicks;
    }
    void TearDown() override {
        watchTickSource = saved;
        linktest::ResetDoor(true);
        session.doorActive = false;
    }
    std::uint32_t (*saved)() = nullptr;
    linktest::TypedKeyboard keyboard;
};

TEST_P(TimedWaitAcrossClockJumps, EndsAfterItsRequestedTime) {
    auto t0 = std::chrono::steady_clock::now();
    WaitMilliseconds(600);  // 11 ticks: 604 ms
    double ms = linktest::MillisSince(t0);
    EXPECT_GE(ms, 600.0);
    EXPECT_LT(ms, 3000.0);
    EXPECT_GE(tickCalls, 10) << "the watch ran during the wait";
}

INSTANTIATE_TEST_SUITE_P(Clock, TimedWaitAcrossClockJumps,
                         ::testing::Values(ClockJump{"Midnight", 0x1800B0 - 12, 0},
                                           ClockJump{"SetBackAnHour", 500000, -65543},
                                           ClockJump{"SetForwardTenMinutes", 500000, 10920},
                                           ClockJump{"SetBackToBeforeMidnight", 100, -200}),
                         [](const ::testing::TestParamInfo<ClockJump>& info) {
                             return std::string(info.param.name);
                         });

// What an idle door sleeps for: until the next minute of the caller's time, the
// next inactivity check or the page-4 clock, whichever comes first.
TEST(IdleWakeUps, TheWatchSaysWhenItNextHasSomethingToDo) {
    linktest::ResetDoor(true);
    struct Case {
        const char* name;
        std::uint16_t minuteTicks, idleTicks, idleChecked;
        std::uint8_t page;
        std::int32_t lastTick;
        std::uint32_t clockDrawnAt;
        bool paused;
        long ms;
    };
    const std::vector<Case> cases = {
        {"a minute of the call to go", 0, 0, 0, 1, 5000, 0, false, 59979},
        {"one tick to the next minute", 1091, 0, 0, 1, 5000, 0, false, 55},
        {"a minute due now", 1092, 0, 0, 1, 5000, 0, false, 0},
        {"the idle check comes first", 10, 1000, 0, 1, 5000, 0, false, 5109},
        {"the clock on page 4", 10, 10, 0, 4, 5000, 4500, false, 32571},
        {"the clock is due", 10, 10, 0, 4, 5000, 3000, false, 0},
        {"paused clock: only the idle check", 10, 0, 0, 1, 5000, 0, true, 60034},
    };
    for (const Case& c : cases) {
        watch = WatchState{};
        watch.minuteTicks = c.minuteTicks;
        watch.lastTick = c.lastTick;
        watch.clockDrawnAt = c.clockDrawnAt;
        keyInput.idleTicks = c.idleTicks;
        keyInput.idleTicksChecked = c.idleChecked;
        session.clockPaused = c.paused;
        Set(session.exitInfo, exitinfo::statusLinePage, c.page);
        EXPECT_EQ(MillisUntilWatchDue(), c.ms) << c.name;
    }
    linktest::ResetDoor(true);
    session.doorActive = false;
}

}  // namespace
