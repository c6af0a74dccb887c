#include "console/local_screen.h"

#include <algorithm>
#include <cstddef>

#include "console/console_hooks.h"
#include "console/key_input.h"
#include "platform/clock/wait.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "records/session.h"

void FastWrite(int column, int row, std::string_view text) {
    // Callers pass fixed rows; one past the screen is a programming error and
    // ends the program as the original's range check did.
    if (row > platform::kScreenRows - 1) ConsoleRunTimeError(255, TAVO_CODE_LOCATION);
    // A negative position would address memory before the screen: nothing is written.
    if (column < 0 || row < 0 || column >= platform::kScreenCols) return;

    std::size_t room = static_cast<std::size_t>(platform::kScreenCols - column);
    std::size_t count = std::min(text.size(), room);
    std::uint8_t attr = platform::localScreen.textAttr;
    for (std::size_t i = 0; i < count; ++i) {
        platform::Cell& cell = platform::CellAt(column + 1 + static_cast<int>(i), row + 1);
        cell.ch = static_cast<std::uint8_t>(text[i]);
        cell.attr = attr;
    }
}

namespace {
// Signals end a wait at once, but one that comes just before it starts, or a
// carrier line that drops without a hang-up, is seen within this time.
constexpr long kLongestPauseMs = 1000;
constexpr long kTickMs = 55;
}  // namespace

void MultitaskerPauseAtMost(long ms) {
    if (ms > kLongestPauseMs) ms = kLongestPauseMs;
    // A keyboard the wait cannot watch (one a test types on) is looked at every
    // tick, as is everything before start-up.
    bool watchable = localKeyboard.keyAvailable == platform::LocalKeyAvailable;
    if (session.doorActive && watchable) {
        long due = consoleHooks.millisUntilWatchDue();
        if (due >= 0 && due < ms) ms = due;
    } else if (ms > kTickMs) {
        ms = kTickMs;
    }
    platform::WaitForInputOrTimeout(static_cast<int>(ms < 0 ? 0 : ms));
}

void MultitaskerPause() {
    MultitaskerPauseAtMost(kLongestPauseMs);
}
