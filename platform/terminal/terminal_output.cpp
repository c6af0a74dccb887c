/*
 * Compares the cell screen with what a TerminalView records as shown, and turns the difference
 * into escape sequences appended to a string. InvalidateView makes the record unknown, ViewDiffers
 * tells whether there is work, and RenderChanges emits the bytes and updates the record as it
 * goes. GiveBackSequence only reads that record to find where the cursor can be left. What is
 * known about the terminal between calls lives in the view, so the appended bytes must reach the
 * terminal in order, or the view must be invalidated.
 */
#include "platform/terminal/terminal_output.h"

#include "platform/process/env.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {

// The two numberings swap the red and blue bits: PC 1 (blue) becomes ANSI 4, and PC 4 (red)
// becomes 1.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI colour
constexpr char kLineDrawingOn[] = "\x1b(0";
constexpr char kLineDrawingOff[] = "\x1b(B";

bool SameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void AppendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

// The part of the screen the terminal shows.
int VisibleRows(const TerminalView& view) {
    // At least 1, so a row number stays valid for a zero size; at most 25, because the cell arrays
    // hold no more.
    return Clamp(view.rows, 1, kScreenRows);
}
int VisibleCols(const TerminalView& view) {
    return Clamp(view.cols, 1, kScreenCols);
}
// The row the notice takes, 0 when there is none.
int NoticeRow(const TerminalView& view) {
    // Rows count from 1, so 0 matches no row in the loops that skip the notice.
    return view.notice.empty() ? 0 : VisibleRows(view);
}

// An unknown cursor (0) matches no target and so gets an absolute move. From column 5 to 9 on one
// row gives ESC[4C; a single step omits the count, which defaults to 1.
void MoveCursor(std::string& out, TerminalView& view, int col, int row) {
    if (view.cursorX == col && view.cursorY == row) return;
    if (view.cursorY == row && view.cursorX > 0 && col > view.cursorX) {
        out += "\x1b[";  // forward on the same row is the shorter move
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

// Where a glyph was written: the cursor after it, unknown after the terminal's
// last column (terminals differ in pending wrap).
void Advance(TerminalView& view, int col) {
    // The real width counts here, not the clamped one: on a 132-column terminal the cursor after
    // column 80 is known to be at 81.
    if (col < view.cols) {
        view.cursorX = col + 1;
    } else {
        view.cursorX = view.cursorY = 0;
    }
}

// The flag lasts across the cells of one render, so a run of line glyphs switches sets once, not
// per glyph.
struct Glyphs {
    Charset charset;
    bool lineDrawing = false;  // ESC ( 0 in force

    void Append(std::string& out, std::uint8_t ch) {
        switch (charset) {
            case Charset::Utf8:
                AppendCp437AsUtf8(out, ch);
                return;
            case Charset::Cp437:
                out += Cp437ToNarrow(ch);
                return;
            case Charset::LineDrawing:
                break;
        }
        // Zero means the glyph has no line-drawing form. Two line glyphs followed by a letter
        // give: set on, two bytes, set off, the letter.
        char line = Cp437ToLineDrawing(ch);
        if (line != 0 && !lineDrawing) out += kLineDrawingOn;
        if (line == 0 && lineDrawing) out += kLineDrawingOff;
        lineDrawing = line != 0;
        out += line != 0 ? line : Cp437ToAscii(ch);
    }
    // Every render leaves the terminal in its ordinary set.
    void Finish(std::string& out) {
        if (lineDrawing) out += kLineDrawingOff;
        lineDrawing = false;
    }
};

}  // namespace

Charset TerminalCharsetFromEnvironment() {
    std::optional<std::string> chosen = GetEnv("TAVO_LOCAL_CHARSET");
    if (chosen) {
        std::string upper;
        for (char c : *chosen) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        if (upper == "CP437") return Charset::Cp437;
        if (upper == "UTF-8" || upper == "UTF8") return Charset::Utf8;
        if (upper == "ASCII" || upper == "VT100") return Charset::LineDrawing;
    }
    // An unrecognised setting also ends up here, as if none were given.
    return LocaleIsUtf8() ? Charset::Utf8 : Charset::LineDrawing;
}

// The leading 0 clears bold and blink left by the previous attribute. For 0x1F the result is
// ESC[0;97;44m with UTF-8 and ESC[0;1;37;44m without; bit 7 adds blink.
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
    if (attr & 0x80) out += ";5";
    out += 'm';
}

std::string GiveBackSequence(const TerminalView& view) {
    const int rows = VisibleRows(view);
    // The notice about the size goes with the door: left on the bottom row it
    // would make the prompt scroll the top row (a halt message) away.
    const int noticeRow = view.noticeShown ? NoticeRow(view) : 0;
    int last = 0;  // the lowest row that shows anything
    if (!view.valid) {
        last = rows;  // unknown: below everything
    } else {
        for (int row = 1; row <= rows; ++row) {
            if (row == noticeRow) continue;
            for (int col = 1; col <= VisibleCols(view); ++col) {
                const Cell& c =
                    view.shown[static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1))];
                // The foreground is ignored because an empty glyph doesn't show it; a coloured
                // background makes the row count as used.
                bool blank = (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0x70) == 0;
                if (!blank) {
                    last = row;
                    break;
                }
            }
        }
    }
    std::string out = "\x1b[0m";
    if (view.charset == Charset::LineDrawing) out += kLineDrawingOff;
    out += "\x1b[?7h\x1b[?25h\x1b[";
    // With row 10 the last one used, the cursor goes to row 11. If the terminal's bottom row is
    // used, the line feed there scrolls up one line to make room.
    if (last < view.rows) {
        AppendNumber(out, last + 1);
        out += ";1H";
        if (noticeRow != 0) out += "\x1b[J";
    } else {
        AppendNumber(out, view.rows);
        out += ";1H\r\n";
    }
    return out;
}

// The recorded cells may stay, since they are ignored while the view is not valid. An attr of -1
// equals no 8-bit attribute, so the first cell drawn sends its colours.
void InvalidateView(TerminalView& view) {
    view.valid = false;
    view.noticeShown = false;
    view.attr = -1;
    view.cursorX = view.cursorY = 0;
    view.placedX = view.placedY = 0;
}

bool ViewDiffers(const LocalScreen& screen, const TerminalView& view) {
    if (!view.valid) return true;
    if (!view.notice.empty() && !view.noticeShown) return true;
    // Clamped positions are compared: on a 60-column terminal a move from column 70 to 75 changes
    // nothing.
    if (Clamp(screen.curX, 1, VisibleCols(view)) != view.placedX ||
        Clamp(screen.curY, 1, VisibleRows(view)) != view.placedY) {
        return true;
    }
    const int noticeRow = NoticeRow(view);
    for (int row = 1; row <= VisibleRows(view); ++row) {
        if (row == noticeRow) continue;
        for (int col = 1; col <= VisibleCols(view); ++col) {
            std::size_t i = static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
            if (!SameCell(screen.cells[i], view.shown[i])) return true;
        }
    }
    return false;
}

void RenderChanges(const LocalScreen& screen, TerminalView& view, std::string& out) {
    if (!ViewDiffers(screen, view)) return;
    const bool utf8 = view.charset == Charset::Utf8;
    const int rows = VisibleRows(view);
    const int cols = VisibleCols(view);
    const int noticeRow = NoticeRow(view);
    Glyphs glyphs{view.charset};
    // Nothing known of the terminal: its ordinary set may not be in force either.
    if (!view.valid && view.charset == Charset::LineDrawing) out += kLineDrawingOff;
    bool drawing = false;
    auto startDrawing = [&] {
        if (!drawing) out += "\x1b[?25l";  // no cursor flicker across the screen while drawing
        drawing = true;
    };
    for (int row = 1; row <= rows; ++row) {
        // Cells under the notice are not recorded, so the view must be invalidated once the notice
        // goes, as TerminalRefresh does.
        if (row == noticeRow) continue;
        for (int col = 1; col <= cols; ++col) {
            std::size_t i = static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
            const Cell& cell = screen.cells[i];
            if (view.valid && SameCell(cell, view.shown[i])) continue;
            startDrawing();
            MoveCursor(out, view, col, row);
            if (view.attr != cell.attr) {
                AppendSgr(out, cell.attr, utf8);
                view.attr = cell.attr;
            }
            glyphs.Append(out, cell.ch);
            // Recorded at once, so a later render skips this cell until it changes again.
            view.shown[i] = cell;
            Advance(view, col);
        }
    }
    if (noticeRow != 0 && !view.noticeShown) {
        startDrawing();
        MoveCursor(out, view, 1, noticeRow);
        constexpr std::uint8_t kNoticeAttr = 0x70;  // black on light grey, like the status line
        AppendSgr(out, kNoticeAttr, utf8);
        view.attr = kNoticeAttr;
        // Bytes are counted as columns, which holds for ASCII text. The padding covers whatever
        // the row showed before.
        std::string text = view.notice.substr(0, static_cast<std::size_t>(cols));
        text.resize(static_cast<std::size_t>(cols), ' ');
        // The ordinary set must be back before the text, or its letters could appear as line
        // glyphs.
        glyphs.Finish(out);
        out += text;
        Advance(view, cols);
        view.noticeShown = true;
    }
    glyphs.Finish(out);
    // Set only after the loop, which relies on the old value to draw every cell of an unknown
    // terminal.
    view.valid = true;
    int x = Clamp(screen.curX, 1, cols);
    int y = Clamp(screen.curY, 1, rows);
    MoveCursor(out, view, x, y);
    if (drawing) out += "\x1b[?25h";
    view.placedX = x;
    view.placedY = y;
}

}  // namespace platform
