// The PC text screen: 80 x 25 cells of character and attribute in memory, with
// the console library's window, cursor and scrolling screen writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
};

struct LocalScreen {
    std::array<Cell, kScreenCols * kScreenRows> cells{};
    // Window in absolute screen coordinates, 1-based, inclusive.
    int winLeft = 1, winTop = 1, winRight = kScreenCols, winBottom = kScreenRows;
    // Cursor in absolute screen coordinates, 1-based.
    int curX = 1, curY = 1;
    std::uint8_t textAttr = 7;  // attribute of local writes
};

extern LocalScreen localScreen;

inline Cell& CellAt(int col, int row) {  // 1-based absolute
    return localScreen.cells[(row - 1) * kScreenCols + (col - 1)];
}

// The screen as at power-on: blank cells in light grey, the whole screen as the
// window, cursor home, light grey text.
void ScreenReset();
// Sets the window (absolute, 1-based) and homes the cursor in it; bad values are ignored.
void ScreenWindow(int left, int top, int right, int bottom);
// Cursor placement relative to the window; a position outside it is ignored.
void ScreenGotoXY(int x, int y);
int ScreenWhereX();  // relative to the window
int ScreenWhereY();
// The screen writer: CR (to the window's left edge), LF (one row down, same
// column), backspace (one left, within the window, nothing erased) and bell
// (silent) act; every other byte, control bytes included, is a glyph shown with
// textAttr. The cursor wraps at the window's right edge and the window scrolls
// up at its bottom, also after the window's last cell.
void ScreenWrite(std::uint8_t ch);
// ScreenWrite for each of `n` bytes that are all glyphs (no CR, LF, backspace or
// bell), written a row segment at a time.
void ScreenWriteGlyphs(const std::uint8_t* glyphs, std::size_t n);
void ScreenClrScr();   // the window, in textAttr; cursor home
void ScreenClrEol();   // cursor to the window's right edge
void ScreenInsLine();  // at the cursor row, within the window
void ScreenDelLine();

}  // namespace platform
