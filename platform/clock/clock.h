// The BIOS tick count and the DOS date and time, from the real-time clock
// (so that time-shifting tools can run the door's clock fast in tests).
#pragma once

#include <cstdint>

namespace platform {

struct DateTime {
    int year, month, day;  // 4-digit year, 1-12, 1-31
    int dayOfWeek;         // 0 = Sunday
    int hour, minute, second, hundredths;
};

// Ticks since local midnight: floor(seconds x 1193182 / 65536), restarting at 0.
std::uint32_t BiosTickCount();
// The tick count at a moment of the day (the formula above, for tests).
std::uint32_t BiosTicksAt(std::uint64_t microsecondsSinceMidnight);
// The tick count at a moment of the real-time clock, in local time (the time
// zone of TZ as last read by the C library).
std::uint32_t BiosTicksAtTime(std::int64_t unixSeconds, long nanoseconds);
DateTime LocalNow();
// Milliseconds of CLOCK_MONOTONIC (through the vDSO: no system call), for
// the short waits that must not follow a change of the clock.
std::int64_t MonotonicMillis();
// The door's heartbeat (the key input's poll) runs before every character of
// some output, and several of its checks want the time: within one, they share
// one reading of the coarse monotonic clock (a few milliseconds fine).
struct HeartbeatTime {
    // false: the door's own work run from inside a poll (a hot key's action),
    // which reads the clock afresh again.
    explicit HeartbeatTime(bool inPoll = true);
    ~HeartbeatTime();
    HeartbeatTime(const HeartbeatTime&) = delete;
    HeartbeatTime& operator=(const HeartbeatTime&) = delete;
    std::int64_t saved;
};
// Microseconds of CLOCK_MONOTONIC_COARSE: the heartbeat's reading inside one,
// else the clock now.
std::int64_t HeartbeatMicros();
// Every wait calls this: time has passed, and a heartbeat around the wait reads
// the clock again.
void HeartbeatAfterWait();
// Waits ended so far (HeartbeatAfterWait and DelayMs count them): polls with no
// wait between them have seen time move on only by the work done in between.
std::uint32_t WaitsSoFar();
// A plain real sleep (signals do not cut it short), the screen shown first.
void DelayMs(unsigned ms);

}  // namespace platform
