#include "supervision/timed_wait.h"

#include "console/key_input.h"
#include "door/session.h"
#include "platform/clock.h"
#include "util/local_screen.h"

namespace {
// The tick count restarts at 0 after this many ticks, at midnight.
constexpr std::uint32_t kTicksPerDay = 86400ull * 1193182 / 65536;
}  // namespace

void WaitMilliseconds(std::uint16_t ms) {
    if (!session.doorActive) {
        platform::DelayMs(ms);
        return;
    }
    const std::uint32_t ticks = (static_cast<std::uint32_t>(ms) + 27) / 55;
    // Counted as elapsed ticks rather than against a target count, so that a wait
    // that spans midnight (where the count restarts at 0) still ends on time.
    std::uint32_t elapsed = 0;
    std::uint32_t last = platform::BiosTickCount();
    while (elapsed < ticks) {
        PollInput();
        MultitaskerPause();
        std::uint32_t now = platform::BiosTickCount();
        elapsed += now >= last ? now - last : now + (kTicksPerDay - last);
        last = now;
    }
}
