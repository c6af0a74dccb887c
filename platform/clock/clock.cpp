// The tick count and the date read CLOCK_REALTIME, never a monotonic clock, so
// that libfaketime can shift and speed up the door's sense of time in tests.
#include "platform/clock/clock.h"

#include <time.h>

#include <cerrno>

#include "platform/terminal/terminal.h"

namespace platform {
namespace {

struct LocalClock {
    struct tm tm {};
    long nanoseconds = 0;
};

LocalClock ReadLocalClock() {
    LocalClock c;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &c.tm);
    c.nanoseconds = ts.tv_nsec;
    return c;
}

}  // namespace

std::uint32_t BiosTicksAt(std::uint64_t microsecondsSinceMidnight) {
    // 1193182 Hz timer input divided by 65536; whole microseconds keep the product
    // well inside 64 bits for a whole day.
    return static_cast<std::uint32_t>(microsecondsSinceMidnight * 1193182u / (65536u * 1000000ull));
}

std::uint32_t BiosTicksAtTime(std::int64_t unixSeconds, long nanoseconds) {
    // The tick count is read before every character of output: the local time of
    // day is worked out once per second of the clock, and the same second gives
    // the same answer, so midnight and a change to or from summer time are seen
    // within the second they happen in.
    static std::int64_t cachedSecond = -1;
    static bool cached = false;
    static std::uint64_t cachedSinceMidnight = 0;
    if (!cached || unixSeconds != cachedSecond) {
        time_t secs = static_cast<time_t>(unixSeconds);
        struct tm tm {};
        localtime_r(&secs, &tm);
        cachedSinceMidnight = static_cast<std::uint64_t>(tm.tm_hour) * 3600u +
                              static_cast<std::uint64_t>(tm.tm_min) * 60u +
                              static_cast<std::uint64_t>(tm.tm_sec);
        cachedSecond = unixSeconds;
        cached = true;
    }
    return BiosTicksAt(cachedSinceMidnight * 1000000u +
                       static_cast<std::uint64_t>(nanoseconds / 1000));
}

std::uint32_t BiosTickCount() {
    // Read before every character of some output: the coarse clock (a few
    // milliseconds fine, read from memory) is plenty for 55 ms ticks.
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return BiosTicksAtTime(ts.tv_sec, ts.tv_nsec);
}

DateTime LocalNow() {
    LocalClock c = ReadLocalClock();
    DateTime d{};
    d.year = c.tm.tm_year + 1900;
    d.month = c.tm.tm_mon + 1;
    d.day = c.tm.tm_mday;
    d.dayOfWeek = c.tm.tm_wday;
    d.hour = c.tm.tm_hour;
    d.minute = c.tm.tm_min;
    d.second = c.tm.tm_sec > 59 ? 59 : c.tm.tm_sec;  // DOS has no leap second
    d.hundredths = static_cast<int>(c.nanoseconds / 10000000L);
    return d;
}

std::int64_t MonotonicMillis() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {
std::int64_t heartbeatReading = -1;  // -1: not inside a heartbeat
std::uint32_t waitsEnded = 0;

std::int64_t CoarseMicros() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
}  // namespace

HeartbeatTime::HeartbeatTime(bool inPoll) : saved(heartbeatReading) {
    heartbeatReading = inPoll ? CoarseMicros() : -1;
}

HeartbeatTime::~HeartbeatTime() {
    heartbeatReading = saved;
}

void HeartbeatAfterWait() {
    ++waitsEnded;
    if (heartbeatReading >= 0) heartbeatReading = CoarseMicros();
}

std::uint32_t WaitsSoFar() {
    return waitsEnded;
}

std::int64_t HeartbeatMicros() {
    return heartbeatReading >= 0 ? heartbeatReading : CoarseMicros();
}

void DelayMs(unsigned ms) {
    // What was written before the delay is shown during it, not after.
    TerminalRefresh();
    struct timespec ts {};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    HeartbeatAfterWait();
}

}  // namespace platform
