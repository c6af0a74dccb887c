#include "util/local_screen.h"

#include <algorithm>
#include <cstddef>

#include "door/exit.h"
#include "platform/screen.h"
#include "platform/wait.h"

void FastWrite(int column, int row, std::string_view text) {
    // Callers pass fixed rows; one past the screen is a programming error and
    // ends the program as the original's range check did.
    if (row > platform::kScreenRows - 1) TAVO_RUNTIME_ERROR(255);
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

void MultitaskerPause() { platform::WaitForInputOrTick(); }
