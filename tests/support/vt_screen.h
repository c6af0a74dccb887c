// A terminal of a given size, as the sysop's screen: the door's bytes carried
// out on a grid of cells, so that tests read what the sysop sees. It knows what
// the door sends to its terminal (cursor moves, erases, SGR, wrap and cursor
// modes, the VT100 line-drawing set, UTF-8) and counts what a real terminal
// would draw over: glyphs past the right edge and moves below the last row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct Screen {
    Screen(int rows, int cols);

    void Feed(std::string_view bytes);
    // A new size: the grid is cut or widened, as a terminal does on a resize.
    void Resize(int rows, int cols);

    // The text of a row (1-based) as UTF-8, trailing blanks removed.
    std::string Row(int row) const;
    // All rows, each ended by '\n' (for failure messages).
    std::string Text() const;
    bool Contains(std::string_view text) const;

    int rows, cols;
    int cursorRow = 1, cursorCol = 1;
    bool autowrap = true;
    bool lineDrawing = false;   // G0 is the line-drawing set (ESC ( 0)
    int pastRightEdge = 0;      // glyphs written with the cursor at the edge and no wrap
    int belowLastRow = 0;       // cursor moves clamped to the last row or column
    int bytesOutsideAscii = 0;  // bytes 0x80-0xFF (the terminal is not UTF-8 when this matters)

   private:
    void Put(char32_t ch);
    void LineFeed();
    void Csi(std::string_view params, char final);
    std::vector<std::u32string> grid;
    bool wrapPending = false;
    int state = 0;  // 0 text, 1 after ESC, 2 in CSI, 3 after ESC (
    std::string params;
    char32_t utf8Code = 0;
    int utf8Left = 0;
};

}  // namespace vt
