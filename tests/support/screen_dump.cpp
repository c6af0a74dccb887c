/*
 * Reads characters and attributes back from the platform's cell screen for assertions, and sets
 * localScreen back to its default-constructed state.
 */
#include "support/screen_dump.h"

#include "platform/terminal/screen.h"

std::string ScreenRowText(int row, int from, int to) {
    std::string text;
    for (int col = from; col <= to; ++col) text += static_cast<char>(platform::CellAt(col, row).ch);
    return text;
}

std::uint8_t ScreenAttrAt(int column, int row) {
    return platform::CellAt(column, row).attr;
}

void ResetLocalScreen() {
    platform::localScreen = platform::LocalScreen{};
}
