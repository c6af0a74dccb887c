#include "console/timed_wait.h"

#include "console/key_input.h"
#include "console/local_screen.h"
#include "platform/clock/clock.h"
#include "records/session.h"

namespace {
// One BIOS tick in microseconds.
constexpr std::int64_t kTickMicros = 54925;
}  // namespace

void WaitMilliseconds(std::uint16_t ms) {
    if (!session.doorActive) {
        platform::DelayMs(ms);
        return;
    }
    const std::int64_t ticks = (static_cast<std::int64_t>(ms) + 27) / 55;
    // The ticks are measured on the monotonic clock: at midnight the tick count
    // starts again at 0, and the system clock may be set back or forward while
    // the door waits; neither may end the wait early or hold it up.
    const std::int64_t end = platform::MonotonicMillis() + (ticks * kTickMicros + 999) / 1000;
    for (std::int64_t left = end - platform::MonotonicMillis(); left > 0;
         left = end - platform::MonotonicMillis()) {
        PollInput();
        left = end - platform::MonotonicMillis();
        if (left <= 0) break;
        MultitaskerPauseAtMost(static_cast<long>(left));
    }
}
