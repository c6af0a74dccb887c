// The watch over carrier and the caller's minutes, run on every poll.
#pragma once

#include <cstdint>

#include "console/tick_source.h"

struct WatchState {
    std::int32_t lastTick = 0;
    std::uint16_t minuteTicks = 0;
    std::uint16_t shownMinutes = 0;
    bool shownWantChat = false;
    std::uint32_t clockDrawnAt = 0;
};
extern WatchState watch;

void WatchSession();
void CountTicks();
void WarnTimeLeft(std::uint16_t minutes);
// The door's idle-warning hook: a warning after 3 idle minutes, the end after 4.
bool WarnInactivity(std::uint16_t minutes);
// Milliseconds until the watch or the inactivity check next has something to do
// (a minute of the caller's time, an idle minute, the page-4 clock), counted from
// the tick the watch last read; an idle door sleeps that long.
long MillisUntilWatchDue();

// Ends the call (exit code 0) for the watch or the inactivity check; from then on
// the watch does nothing, so a poll on the way out cannot end the call twice.
[[noreturn]] void EndWatchedCall();
