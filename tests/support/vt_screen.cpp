/*
 * Carries out terminal output on a grid of Unicode characters without colours, and counts the
 * output that did not fit. Feed walks the bytes through a small state machine, sending characters
 * to Put and finished CSI sequences to Csi. Both depend on the cursor staying within rows and
 * cols, and on the grid having exactly that size, which Resize and LineFeed preserve. A wrap is
 * only noted at the right edge and settled by the next glyph, or dropped by a cursor move.
 */
#include "support/vt_screen.h"

#include <algorithm>
#include <cstdlib>

#include "support/utf8_encode.h"

namespace vt {
namespace {

// The VT100 line-drawing set as the Unicode characters terminals show for it.
char32_t LineDrawingGlyph(char c) {
    switch (c) {
        case 'j':
            return U'\u2518';
        case 'k':
            return U'\u2510';
        case 'l':
            return U'\u250C';
        case 'm':
            return U'\u2514';
        case 'n':
            return U'\u253C';
        case 'q':
            return U'\u2500';
        case 't':
            return U'\u251C';
        case 'u':
            return U'\u2524';
        case 'v':
            return U'\u2534';
        case 'w':
            return U'\u252C';
        case 'x':
            return U'\u2502';
        case 'a':
            return U'\u2592';
        default:
            // Characters with no entry pass through unchanged, so ordinary text still shows while
            // the set is on.
            return static_cast<char32_t>(c);
    }
}

std::vector<int> Numbers(std::string_view params) {
    std::vector<int> n;
    std::string cur;
    for (char c : params) {
        if (c == ';') {
            n.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
            cur.clear();
        } else if (c >= '0' && c <= '9') {
            cur += c;
        }
    }
    // The last field has no separator after it, so it is added here. The result therefore has at
    // least one element, even for an empty string, and callers may read n[0] unchecked. "3;;5"
    // gives 3, 0, 5.
    n.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
    return n;
}

}  // namespace

Screen::Screen(int r, int c)
    : rows(r),
      cols(c),
      grid(static_cast<std::size_t>(r), std::u32string(static_cast<std::size_t>(c), U' ')) {}

void Screen::Resize(int r, int c) {
    grid.resize(static_cast<std::size_t>(r), std::u32string(static_cast<std::size_t>(c), U' '));
    // The resize above gives the new width only to added rows; those already there have to be cut
    // or widened one by one.
    for (auto& row : grid) row.resize(static_cast<std::size_t>(c), U' ');
    rows = r;
    cols = c;
    // Put indexes the grid with the cursor, so it must be pulled inside a smaller screen. A
    // pending wrap belonged to the old right edge and is dropped.
    if (cursorRow > rows) cursorRow = rows;
    if (cursorCol > cols) cursorCol = cols;
    wrapPending = false;
}

void Screen::LineFeed() {
    if (cursorRow < rows) {
        ++cursorRow;
        return;
    }
    // Scrolls by removing the top row and adding a blank one, which keeps the row count. The
    // column does not change.
    grid.erase(grid.begin());
    grid.emplace_back(static_cast<std::size_t>(cols), U' ');
}

void Screen::Put(char32_t ch) {
    // The flag is set at the edge with autowrap on or off. When it is on, the next glyph goes to
    // the following row. When it is off, the glyph overwrites the last column and is counted: 82
    // glyphs from column 1 of an 80-column row count 2.
    if (wrapPending) {
        if (autowrap) {
            cursorCol = 1;
            LineFeed();
        } else {
            ++pastRightEdge;
        }
        wrapPending = false;
    }
    grid[static_cast<std::size_t>(cursorRow - 1)][static_cast<std::size_t>(cursorCol - 1)] = ch;
    if (cursorCol < cols) {
        ++cursorCol;
    } else {
        wrapPending = true;
    }
}

void Screen::Csi(std::string_view p, char final) {
    bool priv = !p.empty() && p[0] == '?';
    std::vector<int> n = Numbers(priv ? p.substr(1) : p);
    // Missing and zero parameters both give the default, as cursor moves treat 0 as 1. Erases read
    // n[0] directly because there 0 has a meaning of its own.
    auto arg = [&](std::size_t i, int def) { return i < n.size() && n[i] != 0 ? n[i] : def; };
    wrapPending = false;
    if (priv) {
        if (n[0] == 7) autowrap = final == 'h';
        return;
    }
    switch (final) {
        case 'H':
        case 'f': {
            int r = arg(0, 1), c = arg(1, 1);
            // One move counts once, even if both row and column are too large. The count is taken
            // before clamping, which would hide the overshoot.
            if (r > rows || c > cols) ++belowLastRow;
            cursorRow = r > rows ? rows : r;
            cursorCol = c > cols ? cols : c;
            break;
        }
        case 'A':
            cursorRow = std::max(1, cursorRow - arg(0, 1));
            break;
        case 'B':
            cursorRow = std::min(rows, cursorRow + arg(0, 1));
            break;
        case 'C': {
            int c = cursorCol + arg(0, 1);
            if (c > cols) ++belowLastRow;
            cursorCol = std::min(cols, c);
            break;
        }
        case 'D':
            cursorCol = std::max(1, cursorCol - arg(0, 1));
            break;
        case 'J':
            if (n[0] == 2) {
                for (auto& row : grid) row.assign(static_cast<std::size_t>(cols), U' ');
            } else if (n[0] == 0) {
                // Erasing from the cursor takes the rest of its row first, then the rows below it
                // in full.
                for (int c = cursorCol; c <= cols; ++c)
                    grid[static_cast<std::size_t>(cursorRow - 1)][static_cast<std::size_t>(c - 1)] =
                        U' ';
                for (int r = cursorRow + 1; r <= rows; ++r)
                    grid[static_cast<std::size_t>(r - 1)].assign(static_cast<std::size_t>(cols),
                                                                 U' ');
            }
            break;
        case 'K':
            for (int c = cursorCol; c <= cols; ++c)
                grid[static_cast<std::size_t>(cursorRow - 1)][static_cast<std::size_t>(c - 1)] =
                    U' ';
            break;
        default:
            break;  // SGR and the rest change no cell
    }
}

void Screen::Feed(std::string_view bytes) {
    for (unsigned char b : bytes) {
        // Counts bytes, not characters, and also those inside escape sequences: one three-byte
        // UTF-8 character adds 3.
        if (b >= 0x80) ++bytesOutsideAscii;
        // The escape states use up their byte and go on to the next one; only state 0 falls
        // through to the text handling below.
        switch (state) {
            case 1:
                if (b == '[') {
                    state = 2;
                    params.clear();
                } else if (b == '(') {
                    state = 3;
                } else {
                    state = 0;
                }
                continue;
            case 2:
                if (b >= 0x40 && b <= 0x7E) {
                    Csi(params, static_cast<char>(b));
                    state = 0;
                } else {
                    params += static_cast<char>(b);
                }
                continue;
            case 3:
                // '0' turns line drawing on and another designator turns it off.
                lineDrawing = b == '0';
                state = 0;
                continue;
            default:
                break;
        }
        // Six bits are added per continuation byte, and the character is drawn when none are left.
        // For E2 94 80 the code runs 2, 0x94, 0x2500.
        if (utf8Left > 0 && (b & 0xC0) == 0x80) {
            utf8Code = (utf8Code << 6) | (b & 0x3F);
            if (--utf8Left == 0) Put(utf8Code);
            continue;
        }
        // A byte that does not continue the character drops the unfinished one without drawing it,
        // and is then handled on its own.
        utf8Left = 0;
        if (b == 0x1b) {
            state = 1;
        } else if (b == '\r') {
            cursorCol = 1;
            wrapPending = false;
        } else if (b == '\n') {
            LineFeed();
            wrapPending = false;
        } else if (b == '\b') {
            if (cursorCol > 1) --cursorCol;
            wrapPending = false;
        } else if (b < 0x20 || b == 0x7F) {
            continue;
        } else if (b >= 0xC0 && b < 0xF0) {
            utf8Left = b >= 0xE0 ? 2 : 1;
            utf8Code = b & (b >= 0xE0 ? 0x0F : 0x1F);
        } else if (b >= 0x80) {
            Put(static_cast<char32_t>(b));  // a lone byte: shown as itself
        } else {
            Put(lineDrawing ? LineDrawingGlyph(static_cast<char>(b)) : static_cast<char32_t>(b));
        }
    }
}

std::string Screen::Row(int row) const {
    // A row outside the screen reads as empty text.
    if (row < 1 || row > rows) return {};
    std::u32string r = grid[static_cast<std::size_t>(row - 1)];
    while (!r.empty() && r.back() == U' ') r.pop_back();
    std::string out;
    // Blanks were trimmed while each character was still one element; encoding comes after that.
    for (char32_t c : r) AppendUtf8(out, c);
    return out;
}

std::string Screen::Text() const {
    std::string out;
    for (int r = 1; r <= rows; ++r) out += Row(r) + "\n";
    return out;
}

bool Screen::Contains(std::string_view text) const {
    for (int r = 1; r <= rows; ++r) {
        // Rows are searched one at a time, so text broken across two rows is not found. As Row
        // trims trailing blanks, "OK " does not match a row that ends in "OK".
        if (Row(r).find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace vt
