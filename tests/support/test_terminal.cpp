/*
 * Emulates a terminal one byte at a time: Feed hands its input to Byte, which decodes UTF-8 or
 * code page 437, runs the escape-sequence state machine and passes the results to Character,
 * Control or CsiFinal. These share one cursor, one current attribute and one grid of cells.
 * Decoder and sequence state outlive a call, so a character or sequence may be split between two
 * Feed calls. Columns and rows are 1-based, and cursor moves are clamped to the grid because Index
 * checks nothing.
 */
#include "support/test_terminal.h"

#include "platform/terminal/cp437.h"
#include "support/utf8_encode.h"

namespace testterm {
namespace {

// SGR colours have red in bit 0 and blue in bit 2, PC attributes the reverse, so SGR 31 (red)
// becomes 4 and SGR 34 (blue) becomes 1.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string Terminal::Feed(std::string_view bytes) {
    // Only the reports caused by these bytes are returned; an earlier call's answer is not
    // repeated.
    answer_.clear();
    for (char c : bytes) Byte(static_cast<std::uint8_t>(c));
    return answer_;
}

std::string Terminal::RowText(int row) const {
    std::string out;
    for (int col = 1; col <= kCols; ++col) AppendUtf8(out, At(col, row).ch);
    return out;
}

void Terminal::Byte(std::uint8_t b) {
    if (b >= 0x80) {
        if (decoding_ == Decoding::Cp437) {
            if (state_ == State::Ground) Character(platform::Cp437ToUnicode(b));
            return;
        }
        // A lead byte tells how many bytes follow and holds the top bits: E2 94 80 starts with 2
        // to come and code 2, then 0x94, then 0x2500. A character still unfinished here shows as
        // U+FFFD first.
        if (b >= 0xC0 && b <= 0xF7) {
            if (utf8Remaining_ > 0 && state_ == State::Ground) Character(U'\uFFFD');
            utf8Remaining_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            utf8Code_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
            return;
        }
        if (b < 0xC0 && utf8Remaining_ > 0) {
            utf8Code_ = (utf8Code_ << 6) | (b & 0x3F);
            if (--utf8Remaining_ == 0 && state_ == State::Ground) Character(utf8Code_);
            return;
        }
        if (state_ == State::Ground) Character(U'\uFFFD');
        return;
    }
    // A byte below 0x80 cuts an unfinished character short: the replacement is drawn, then the
    // byte itself is still handled below.
    if (utf8Remaining_ > 0) {
        utf8Remaining_ = 0;
        if (state_ == State::Ground) Character(U'\uFFFD');
    }
    // ESC starts afresh from whatever state, dropping parameters of a sequence that never ended.
    if (b == 0x1B) {
        state_ = State::Escape;
        params_.clear();
        return;
    }
    // Control bytes act even in the middle of a sequence and leave it open, except CAN (0x18) and
    // SUB (0x1A), which abandon it.
    if (b < 0x20 || b == 0x7F) {
        if (b == 0x18 || b == 0x1A) state_ = State::Ground;
        Control(b);
        return;
    }
    switch (state_) {
        case State::Ground:
            Character(b);
            return;
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
            } else if (b >= 0x20 && b <= 0x2F) {
                state_ = State::EscapeIntermediate;
            } else {
                if (b == '7') {
                    savedCol_ = col_;
                    savedRow_ = row_;
                } else if (b == '8') {
                    col_ = savedCol_;
                    row_ = savedRow_;
                }
                state_ = State::Ground;
            }
            return;
        // Swallows the rest of sequences such as ESC ( B, so that the B is not drawn as text.
        case State::EscapeIntermediate:
            if (b >= 0x30) state_ = State::Ground;
            return;
        case State::Csi:
            if (b >= 0x40 && b <= 0x7E) {
                state_ = State::Ground;
                CsiFinal(b);
            } else {
                params_ += static_cast<char>(b);
            }
            return;
    }
}

void Terminal::Character(char32_t ch) {
    // The wrap after column 80 waits for the next character. A row of exactly 80 characters
    // followed by CR LF therefore leaves no empty row, and filling the last cell of row 25 does
    // not scroll.
    if (pendingWrap_) {
        pendingWrap_ = false;
        col_ = 1;
        LineFeed();
    }
    cells_[Index(col_, row_)] = {ch, attr_};
    if (col_ < kCols) {
        ++col_;
    } else if (autowrap_) {
        pendingWrap_ = true;
    }
}

void Terminal::Control(std::uint8_t b) {
    switch (b) {
        case '\r':
            col_ = 1;
            pendingWrap_ = false;
            break;
        case '\n':
            LineFeed();
            pendingWrap_ = false;
            break;
        case '\b':
            if (col_ > 1) --col_;
            pendingWrap_ = false;
            break;
        default:
            break;  // BEL and the rest: nothing on the screen
    }
}

void Terminal::LineFeed() {
    if (row_ < kRows) {
        ++row_;
        return;
    }
    // Copying from the top down reads each row before it is overwritten. The new bottom row takes
    // the current attribute, background included.
    for (int row = 1; row < kRows; ++row)
        for (int col = 1; col <= kCols; ++col) cells_[Index(col, row)] = At(col, row + 1);
    for (int col = 1; col <= kCols; ++col) cells_[Index(col, kRows)] = {U' ', attr_};
}

// Clears in reading order, both ends included: the first row from fromCol, the last up to toCol,
// and rows between them whole.
void Terminal::ClearCells(int fromCol, int fromRow, int toCol, int toRow) {
    for (int row = fromRow; row <= toRow; ++row) {
        int first = row == fromRow ? fromCol : 1;
        int last = row == toRow ? toCol : kCols;
        for (int col = first; col <= last; ++col) cells_[Index(col, row)] = {U' ', attr_};
    }
}

// Parameter i counts from 0, and -1 marks one without digits. In "5;;7", 0 gives 5, 1 gives
// `otherwise` and 2 gives 7. Other characters, such as the leading '?', are skipped.
int Terminal::Param(int i, int otherwise) const {
    int index = 0;
    int value = -1;
    for (char c : params_) {
        if (c == ';') {
            if (index == i) return value < 0 ? otherwise : value;
            ++index;
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        }
    }
    if (index == i) return value < 0 ? otherwise : value;
    return otherwise;
}

void Terminal::CsiFinal(std::uint8_t final) {
    auto clampCol = [](int c) { return c < 1 ? 1 : (c > kCols ? kCols : c); };
    auto clampRow = [](int r) { return r < 1 ? 1 : (r > kRows ? kRows : r); };
    bool priv = !params_.empty() && params_[0] == '?';
    pendingWrap_ = false;
    // Of the private modes only ?7 (autowrap) has an effect; the rest, such as cursor hiding, are
    // consumed without a trace on the screen.
    if (priv) {
        if ((final == 'h' || final == 'l') && Param(0, 0) == 7) autowrap_ = final == 'h';
        return;
    }
    switch (final) {
        case 'H':
        case 'f':
            row_ = clampRow(Param(0, 1));
            col_ = clampCol(Param(1, 1));
            break;
        case 'A':
            row_ = clampRow(row_ - Param(0, 1));
            break;
        case 'B':
            row_ = clampRow(row_ + Param(0, 1));
            break;
        case 'C':
            col_ = clampCol(col_ + Param(0, 1));
            break;
        case 'D':
            col_ = clampCol(col_ - Param(0, 1));
            break;
        case 'J':
            if (Param(0, 0) == 2) ClearCells(1, 1, kCols, kRows);
            if (Param(0, 0) == 0) ClearCells(col_, row_, kCols, kRows);
            break;
        case 'K':
            ClearCells(col_, row_, kCols, row_);
            break;
        case 'm':
            Sgr();
            break;
        case 's':
            savedCol_ = col_;
            savedRow_ = row_;
            break;
        case 'u':
            col_ = savedCol_;
            row_ = savedRow_;
            break;
        case 'n':
            // The report gives row before column: at column 10 of row 3 it is ESC [3;10R.
            if (Param(0, 0) == 6 && answersReports_)
                answer_ += "\x1b[" + std::to_string(row_) + ";" + std::to_string(col_) + "R";
            break;
        default:
            break;
    }
}

void Terminal::Sgr() {
    for (int i = 0;; ++i) {
        // Only the first parameter defaults to 0, so a bare ESC [m resets, while -1 ends the loop.
        // From 0x07, "1;31;44" goes to 0x0F, then 0x0C, then 0x1C.
        int p = Param(i, i == 0 ? 0 : -1);
        if (p < 0) break;
        if (p == 0)
            attr_ = 0x07;
        else if (p == 1)
            attr_ |= 0x08;
        else if (p == 22)
            attr_ &= ~0x08;
        else if (p == 5)
            attr_ |= 0x80;
        else if (p == 25)
            attr_ &= 0x7F;
        else if (p >= 30 && p <= 37)
            attr_ = (attr_ & 0xF8) | kAnsiToPc[p - 30];
        else if (p >= 90 && p <= 97)
            attr_ = (attr_ & 0xF0) | 0x08 | kAnsiToPc[p - 90];
        else if (p >= 40 && p <= 47)
            attr_ = (attr_ & 0x8F) | (kAnsiToPc[p - 40] << 4);
    }
}

}  // namespace testterm
