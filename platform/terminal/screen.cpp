// The console library's window and screen writer over the in-memory PC screen.
#include "platform/terminal/screen.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace platform {

LocalScreen localScreen;

namespace {

constexpr std::uint8_t kBlank = ' ';
static_assert(std::is_trivially_copyable_v<Cell>, "rows are moved with memmove");

bool ValidWindow(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && left <= right && top <= bottom && right <= kScreenCols &&
           bottom <= kScreenRows;
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The fields are plain data anyone may set; before acting, a broken window falls
// back to the whole screen and a cursor outside the window is pulled into it, so
// no write can land outside the cells.
void Normalise() {
    LocalScreen& s = localScreen;
    if (!ValidWindow(s.winLeft, s.winTop, s.winRight, s.winBottom)) {
        s.winLeft = 1;
        s.winTop = 1;
        s.winRight = kScreenCols;
        s.winBottom = kScreenRows;
    }
    s.curX = Clamp(s.curX, s.winLeft, s.winRight);
    s.curY = Clamp(s.curY, s.winTop, s.winBottom);
}

// The loops work on locals: the cells are bytes, so a store into them could alias
// any field of localScreen and would make the compiler reload the window each cell.
void BlankRow(int row, int fromCol, int toCol) {
    if (fromCol > toCol) return;
    const Cell blank{kBlank, localScreen.textAttr};
    Cell* first = &CellAt(fromCol, row);
    std::fill(first, first + (toCol - fromCol + 1), blank);
}

// Moves `count` window rows starting at `fromRow` to start at `toRow` (overlap
// allowed). Rows spanning the whole screen width lie back to back, so they go in
// one move; a narrower window moves row by row.
void MoveRows(int fromRow, int toRow, int count) {
    if (count <= 0) return;
    const int left = localScreen.winLeft;
    const std::size_t width = static_cast<std::size_t>(localScreen.winRight - left + 1);
    if (width == kScreenCols) {
        std::memmove(&CellAt(1, toRow), &CellAt(1, fromRow),
                     static_cast<std::size_t>(count) * kScreenCols * sizeof(Cell));
        return;
    }
    if (toRow < fromRow) {
        for (int i = 0; i < count; ++i) {
            std::memmove(&CellAt(left, toRow + i), &CellAt(left, fromRow + i),
                         width * sizeof(Cell));
        }
    } else {
        for (int i = count - 1; i >= 0; --i) {
            std::memmove(&CellAt(left, toRow + i), &CellAt(left, fromRow + i),
                         width * sizeof(Cell));
        }
    }
}

// Rows `top`..winBottom of the window move up one; the bottom row comes up blank.
void ScrollUpFrom(int top) {
    MoveRows(top + 1, top, localScreen.winBottom - top);
    BlankRow(localScreen.winBottom, localScreen.winLeft, localScreen.winRight);
}

void LineFeed() {
    if (localScreen.curY < localScreen.winBottom) {
        ++localScreen.curY;
    } else {
        ScrollUpFrom(localScreen.winTop);
    }
}

}  // namespace

void ScreenReset() {
    localScreen = LocalScreen{};
}

void ScreenWindow(int left, int top, int right, int bottom) {
    if (!ValidWindow(left, top, right, bottom)) return;
    localScreen.winLeft = left;
    localScreen.winTop = top;
    localScreen.winRight = right;
    localScreen.winBottom = bottom;
    localScreen.curX = left;
    localScreen.curY = top;
}

void ScreenGotoXY(int x, int y) {
    Normalise();
    const LocalScreen& s = localScreen;
    if (x < 1 || y < 1 || x > s.winRight - s.winLeft + 1 || y > s.winBottom - s.winTop + 1) return;
    localScreen.curX = s.winLeft + x - 1;
    localScreen.curY = s.winTop + y - 1;
}

int ScreenWhereX() {
    Normalise();
    return localScreen.curX - localScreen.winLeft + 1;
}

int ScreenWhereY() {
    Normalise();
    return localScreen.curY - localScreen.winTop + 1;
}

void ScreenWrite(std::uint8_t ch) {
    Normalise();
    LocalScreen& s = localScreen;
    switch (ch) {
        case '\r':
            s.curX = s.winLeft;
            break;
        case '\n':
            LineFeed();
            break;
        case '\b':
            if (s.curX > s.winLeft) --s.curX;
            break;
        case 7:  // bell: the speaker is off
            break;
        default:
            CellAt(s.curX, s.curY) = {ch, s.textAttr};
            // Like the PC writer, the last cell of a row wraps at once, and the last
            // cell of the window scrolls it.
            if (++s.curX > s.winRight) {
                s.curX = s.winLeft;
                LineFeed();
            }
            break;
    }
}

void ScreenWriteGlyphs(const std::uint8_t* glyphs, std::size_t n) {
    Normalise();
    const std::uint8_t attr = localScreen.textAttr;
    while (n > 0) {
        const int col = localScreen.curX;
        const int right = localScreen.winRight;
        std::size_t room = static_cast<std::size_t>(right - col + 1);
        std::size_t take = n < room ? n : room;
        Cell* cell = &CellAt(col, localScreen.curY);
        for (std::size_t i = 0; i < take; ++i) cell[i] = {glyphs[i], attr};
        glyphs += take;
        n -= take;
        if (take < room) {
            localScreen.curX = col + static_cast<int>(take);
        } else {
            localScreen.curX = localScreen.winLeft;
            LineFeed();
        }
    }
}

void ScreenClrScr() {
    Normalise();
    for (int row = localScreen.winTop; row <= localScreen.winBottom; ++row) {
        BlankRow(row, localScreen.winLeft, localScreen.winRight);
    }
    localScreen.curX = localScreen.winLeft;
    localScreen.curY = localScreen.winTop;
}

void ScreenClrEol() {
    Normalise();
    BlankRow(localScreen.curY, localScreen.curX, localScreen.winRight);
}

void ScreenInsLine() {
    Normalise();
    MoveRows(localScreen.curY, localScreen.curY + 1, localScreen.winBottom - localScreen.curY);
    BlankRow(localScreen.curY, localScreen.winLeft, localScreen.winRight);
}

void ScreenDelLine() {
    Normalise();
    ScrollUpFrom(localScreen.curY);
}

}  // namespace platform
