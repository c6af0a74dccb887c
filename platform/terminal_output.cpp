#include "platform/terminal_output.h"

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI colour

bool SameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void AppendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

// Columns and rows count from 1; a recorded 0 means the position is unknown and forces an absolute
// move.
void MoveCursor(std::string& out, TerminalView& view, int col, int row) {
    if (view.cursorX == col && view.cursorY == row) return;
    if (view.cursorY == row && view.cursorX > 0 && col > view.cursorX) {
        out += "\x1b[";  // forward on the same row is the shorter move
        // A missing count means one: from column 5 to 6 goes "ESC [ C", from 5 to 9 "ESC [ 4 C".
        if (col - view.cursorX > 1) AppendNumber(out, col - view.cursorX);
        out += 'C';
    } else if (col == 1 && row == 1) {
        out += "\x1b[H";
    } else {
        out += "\x1b[";
        AppendNumber(out, row);
        out += ';';
        AppendNumber(out, col);
        out += 'H';
    }
    view.cursorX = col;
    view.cursorY = row;
}

void AppendGlyph(std::string& out, std::uint8_t ch, bool utf8) {
    if (utf8) {
        AppendCp437AsUtf8(out, ch);
    } else {
        out += Cp437ToNarrow(ch);
    }
}

}  // namespace

// The leading 0 clears bold and blink from the previous attribute, so the sequence holds whatever
// came before. Attribute 0x1E (yellow on blue) gives "0;93;44" with UTF-8 and "0;1;33;44" without.
void AppendSgr(std::string& out, std::uint8_t attr, bool utf8) {
    int fg = kAnsiColour[attr & 7];
    int bg = kAnsiColour[(attr >> 4) & 7];
    bool bright = (attr & 0x08) != 0;
    out += "\x1b[0;";
    if (bright && utf8) {
        AppendNumber(out, 90 + fg);
    } else {
        // Terminals without UTF-8 are mostly consoles and PC-style emulators, where
        // bold is the bright colour.
        if (bright) out += "1;";
        AppendNumber(out, 30 + fg);
    }
    out += ';';
    AppendNumber(out, 40 + bg);
    // Bit 7 is blink, not a bright background, which is why the background above takes three bits.
    if (attr & 0x80) out += ";5";
    out += 'm';
}

std::string GiveBackSequence(const TerminalView& view) {
    int last = 0;  // the lowest row that shows anything
    if (view.valid) {
        for (int row = 1; row <= kScreenRows; ++row) {
            for (int col = 1; col <= kScreenCols; ++col) {
                const Cell& c = view.shown[static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1))];
                bool blank = (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0x70) == 0;
                if (!blank) {
                    last = row;
                    break;
                }
            }
        }
    } else {
        last = kScreenRows;  // unknown: below everything
    }
    std::string out = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[";
    if (last < kScreenRows) {
        AppendNumber(out, last + 1);
        out += ";1H";
    } else {
        AppendNumber(out, kScreenRows);
        out += ";1H\r\n";
    }
    return out;
}

void InvalidateView(TerminalView& view) {
    view.valid = false;
    view.attr = -1;
    view.cursorX = view.cursorY = 0;
    view.placedX = view.placedY = 0;
}

bool ViewDiffers(const LocalScreen& screen, const TerminalView& view) {
    if (!view.valid) return true;
    if (Clamp(screen.curX, 1, kScreenCols) != view.placedX ||
        Clamp(screen.curY, 1, kScreenRows) != view.placedY) {
        return true;
    }
    for (std::size_t i = 0; i < screen.cells.size(); ++i) {
        if (!SameCell(screen.cells[i], view.shown[i])) return true;
    }
    return false;
}

void RenderChanges(const LocalScreen& screen, TerminalView& view, std::string& out) {
    if (!ViewDiffers(screen, view)) return;
    bool drawing = false;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int col = 1; col <= kScreenCols; ++col) {
            std::size_t i = static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
            const Cell& cell = screen.cells[i];
            if (view.valid && SameCell(cell, view.shown[i])) continue;
            if (!drawing) {
                out += "\x1b[?25l";  // no cursor flicker across the screen while drawing
                drawing = true;
            }
            MoveCursor(out, view, col, row);
            if (view.attr != cell.attr) {
                AppendSgr(out, cell.attr, view.utf8);
                view.attr = cell.attr;
            }
            AppendGlyph(out, cell.ch, view.utf8);
            view.shown[i] = cell;
            // After the last column terminals differ (pending wrap or not): unknown.
            if (col < kScreenCols) {
                view.cursorX = col + 1;
            } else {
                view.cursorX = view.cursorY = 0;
            }
        }
    }
    view.valid = true;
    int x = Clamp(screen.curX, 1, kScreenCols);
    int y = Clamp(screen.curY, 1, kScreenRows);
    MoveCursor(out, view, x, y);
    if (drawing) out += "\x1b[?25h";
    view.placedX = x;
    view.placedY = y;
}

}  // namespace platform
