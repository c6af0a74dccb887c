/*
 * Replays terminal output onto a grid whose cells keep a glyph and the normalised SGR it was drawn
 * with. Feed is a state machine over bytes: text goes to Put, finished CSI sequences to Csi, which
 * moves the cursor, calls Erase or lets Sgr rebuild the current colours. Put and Erase stamp that
 * SGR string on the cells they write, so it must be in a canonical form for FirstDifference to
 * compare two screens. State is kept between Feed calls, so output may arrive in pieces cut
 * anywhere.
 */
#include "support/vt_cell_screen.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The VT100 special graphics set, as the glyphs it draws.
std::string LineDrawingGlyph(char c) {
    switch (c) {
        case 'j':
            return "\u2518";
        case 'k':
            return "\u2510";
        case 'l':
            return "\u250C";
        case 'm':
            return "\u2514";
        case 'n':
            return "\u253C";
        case 'q':
            return "\u2500";
        case 't':
            return "\u251C";
        case 'u':
            return "\u2524";
        case 'v':
            return "\u2534";
        case 'w':
            return "\u252C";
        case 'x':
            return "\u2502";
        case 'a':
            return "\u2592";
        case '`':
            return "\u25C6";
        case '~':
            return "\u00B7";
        case '0':
            return "\u2588";
        default:
            // Characters without a special glyph are drawn as themselves, so spaces and capitals
            // survive while the set is on.
            return std::string(1, c);
    }
}

}  // namespace

// Both sizes must be at least 1, since the cursor starts in cell 1,1. Cells start as blanks with
// an empty SGR, the same form that a reset produces.
VtScreen::VtScreen(int cols, int rows, bool utf8)
    : cols_(cols),
      rows_(rows),
      utf8Terminal_(utf8),
      cells_(static_cast<std::size_t>(cols * rows)) {}

int VtScreen::Param(std::size_t i, int fallback) const {
    std::size_t start = 0;
    std::string_view p = params_;
    // The private marker belongs to the sequence, not to its first number, so it is removed before
    // counting fields.
    if (!p.empty() && (p[0] == '?' || p[0] == '>')) p.remove_prefix(1);
    // Skips i separators to reach field i, counted from 0. In "3;;5" field 1 is empty and gives
    // the fallback, field 2 gives 5, and field 3 does not exist and gives the fallback.
    for (std::size_t k = 0; k < i; ++k) {
        start = p.find(';', start);
        if (start == std::string_view::npos) return fallback;
        ++start;
    }
    std::size_t end = p.find(';', start);
    std::string_view field =
        p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.empty()) return fallback;
    int v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return fallback;
        v = v * 10 + (c - '0');
    }
    return v;
}

void VtScreen::Put(const std::string& glyph) {
    if (col_ > cols_) col_ = cols_;  // no autowrap in the door's output
    cells_[Index(col_, row_)] = VtCell{glyph, sgr_};
    // The cursor stops in the last column, so further glyphs overwrite that cell until something
    // moves it.
    if (col_ < cols_) ++col_;
}

void VtScreen::Erase(int fromCol, int fromRow, int toCol, int toRow) {
    // Both ends are included, in reading order: on 80 columns, (5,2) to (80,3) clears row 2 from
    // column 5 and the whole of row 3. Blanks carry the current SGR, so two screens erased in
    // different colours compare as different.
    for (int r = fromRow; r <= toRow; ++r) {
        int a = r == fromRow ? fromCol : 1;
        int b = r == toRow ? toCol : cols_;
        for (int c = a; c <= b; ++c) cells_[Index(c, r)] = VtCell{" ", sgr_};
    }
}

// The SGR state kept as the sorted set of what is on, so that "0;1;31" and
// "0;31;1" read alike.
void VtScreen::Sgr() {
    // A bare ESC [ m means reset, the same as a single 0.
    std::string p = params_.empty() ? "0" : params_;
    std::vector<int> on;
    // Reads the stored string back into numbers, because new parameters change what is already on
    // instead of replacing it. An empty string leaves the list empty.
    for (std::size_t at = 0; at < sgr_.size();) {
        std::size_t semi = sgr_.find(';', at);
        on.push_back(std::atoi(sgr_.c_str() + at));
        if (semi == std::string::npos) break;
        at = semi + 1;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = p.find(';', start);
        std::string f =
            p.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        // An empty field counts as 0, so "1;;31" resets between the two and leaves only 31.
        int v = f.empty() ? 0 : std::atoi(f.c_str());
        auto drop = [&](auto pred) {
            on.erase(std::remove_if(on.begin(), on.end(), pred), on.end());
        };
        if (v == 0) {
            on.clear();
        } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) {
            // Only one foreground can be in force, so the old one goes first. The default, 39, is
            // stored as no entry at all, which makes it equal to the state after a reset.
            drop([](int x) { return (x >= 30 && x <= 37) || (x >= 90 && x <= 97); });
            if (v != 39) on.push_back(v);
        } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) {
            drop([](int x) { return (x >= 40 && x <= 47) || (x >= 100 && x <= 107); });
            if (v != 49) on.push_back(v);
        } else if (v == 22) {
            // 22 ends both bold (1) and faint (2), so it cannot be handled by the subtraction used
            // for the codes after it.
            drop([](int x) { return x == 1 || x == 2; });
        } else if (v >= 23 && v <= 29) {
            // Each of these turns off the attribute 20 below it: 24 removes 4 (underline), 27
            // removes 7 (reverse).
            int off = v - 20;
            drop([off](int x) { return x == off; });
        } else {
            // Removing the number before adding it keeps the list free of duplicates, so switching
            // bold on twice still reads "1".
            drop([v](int x) { return x == v; });
            on.push_back(v);
        }
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    // Sorting makes the order of arrival irrelevant: "1;31" followed by "0;34;1" clears the list,
    // adds 34 and 1, and is stored as "1;34".
    std::sort(on.begin(), on.end());
    sgr_.clear();
    for (int v : on) sgr_ += (sgr_.empty() ? "" : ";") + std::to_string(v);
}

void VtScreen::Csi(char final) {
    bool priv = !params_.empty() && params_[0] == '?';
    if (priv) return;  // modes (cursor shown, autowrap) change no cell
    switch (final) {
        case 'H':
        case 'f':
            // Clamping keeps the cursor inside the grid, which Put and Erase rely on when they
            // index cells. A parameter of 0 becomes 1.
            row_ = std::clamp(Param(0, 1), 1, rows_);
            col_ = std::clamp(Param(1, 1), 1, cols_);
            break;
        case 'A':
            // An explicit 0 moves by one, like a missing parameter, hence the inner max.
            row_ = std::max(1, row_ - std::max(1, Param(0, 1)));
            break;
        case 'B':
            row_ = std::min(rows_, row_ + std::max(1, Param(0, 1)));
            break;
        case 'C':
            col_ = std::min(cols_, col_ + std::max(1, Param(0, 1)));
            break;
        case 'D':
            col_ = std::max(1, col_ - std::max(1, Param(0, 1)));
            break;
        case 'G':
            col_ = std::clamp(Param(0, 1), 1, cols_);
            break;
        case 'd':
            row_ = std::clamp(Param(0, 1), 1, rows_);
            break;
        case 'J':
            // Both 2 and 3 clear the whole screen, 0 clears from the cursor on, and other values
            // clear from the start up to the cursor. The cursor itself stays put.
            if (Param(0, 0) == 2 || Param(0, 0) == 3)
                Erase(1, 1, cols_, rows_);
            else if (Param(0, 0) == 0)
                Erase(col_, row_, cols_, rows_);
            else
                Erase(1, 1, col_, row_);
            break;
        case 'K':
            if (Param(0, 0) == 0)
                Erase(col_, row_, cols_, row_);
            else if (Param(0, 0) == 1)
                Erase(1, row_, col_, row_);
            else
                Erase(1, row_, cols_, row_);
            break;
        case 'X':
            // Blanks cells from the cursor without moving it or shifting the rest of the row. At
            // column 78 of 80 with a count of 5 the end would be 82, so it is cut to 80.
            Erase(col_, row_, std::min(cols_, col_ + std::max(1, Param(0, 1)) - 1), row_);
            break;
        case 'm':
            Sgr();
            break;
        default:
            break;
    }
}

void VtScreen::Feed(std::string_view bytes) {
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (state_) {
            case State::Ground:
                if (c == 0x1b) {
                    state_ = State::Escape;
                } else if (c == '\r') {
                    col_ = 1;
                } else if (c == '\n') {
                    // On the last row a line feed does nothing: this screen does not scroll.
                    if (row_ < rows_) ++row_;
                } else if (c == '\b') {
                    if (col_ > 1) --col_;
                } else if (c < 0x20 || c == 0x7f) {
                    // other controls draw nothing
                } else if (utf8Terminal_ && c >= 0xC0 && c < 0xF8) {
                    // The bytes are gathered as they are, not decoded. E2 sets two more to wait
                    // for, and after E2 94 80 the cell holds the same UTF-8 text that 'q' gives in
                    // the line-drawing set, so both ways of drawing a line compare equal.
                    utf8_ = std::string(1, ch);
                    utf8Left_ = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : 1);
                    state_ = State::Utf8;
                } else if (c >= 0x80) {
                    Put(std::string(1, ch));  // a byte of a non-UTF-8 terminal
                } else {
                    Put(lineDrawing_ ? LineDrawingGlyph(ch) : std::string(1, ch));
                }
                break;
            case State::Utf8:
                // The count from the lead byte alone decides where the glyph ends; the following
                // bytes are taken as they come.
                utf8_ += ch;
                if (--utf8Left_ == 0) {
                    Put(utf8_);
                    state_ = State::Ground;
                }
                break;
            case State::Escape:
                if (c == '[') {
                    // Parameters must be emptied here, since Csi leaves those of the previous
                    // sequence in place.
                    params_.clear();
                    state_ = State::Csi;
                } else if (c == ']') {
                    osc_.clear();
                    state_ = State::Osc;
                } else if (c == '(') {
                    state_ = State::Charset;
                } else {
                    // Other escapes end with this byte and change nothing.
                    state_ = State::Ground;
                }
                break;
            case State::Charset:
                // '0' selects the line-drawing set; another designator, such as 'B' for ASCII,
                // switches it off.
                lineDrawing_ = c == '0';
                state_ = State::Ground;
                break;
            case State::Csi:
                // A byte from 0x40 to 0x7E ends the sequence; what comes before it is collected as
                // parameters.
                if (c >= 0x40 && c <= 0x7e) {
                    Csi(static_cast<char>(c));
                    state_ = State::Ground;
                } else {
                    params_ += ch;
                }
                break;
            case State::Osc:
                if (c == 0x07) {
                    // OSC 0 and 2 both set the title. The first two characters are the code and
                    // its semicolon, so "2;Chat" stores "Chat".
                    if (osc_.starts_with("2;") || osc_.starts_with("0;")) title_ = osc_.substr(2);
                    state_ = State::Ground;
                } else if (c == 0x1b) {
                    state_ = State::OscEscape;
                } else {
                    osc_ += ch;
                }
                break;
            case State::OscEscape:
                // The string may also end with ESC and a backslash. The title is taken on the byte
                // after ESC, which is swallowed so that the backslash is not drawn.
                if (osc_.starts_with("2;") || osc_.starts_with("0;")) title_ = osc_.substr(2);
                state_ = State::Ground;
                break;
        }
    }
}

std::string VtScreen::Row(int r) const {
    std::string out;
    for (int c = 1; c <= cols_; ++c) out += At(c, r).glyph;
    return out;
}

std::string VtScreen::Text() const {
    std::string out;
    for (int r = 1; r <= rows_; ++r) out += Row(r) + "\n";
    return out;
}

std::string VtScreen::FirstDifference(const VtScreen& other) const {
    // Checked first, because the loops below use this screen's size to index the other one.
    if (cols_ != other.cols_ || rows_ != other.rows_) return "different sizes";
    for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= cols_; ++c) {
            const VtCell& a = At(c, r);
            const VtCell& b = other.At(c, r);
            if (a == b) continue;
            return "row " + std::to_string(r) + " column " + std::to_string(c) + ": '" + a.glyph +
                   "' [" + a.sgr + "] against '" + b.glyph + "' [" + b.sgr + "]\n" + Row(r) + "\n" +
                   other.Row(r);
        }
    }
    // Reached only when the cells are equal, so a cursor difference is reported last. The title is
    // not compared.
    if (col_ != other.col_ || row_ != other.row_) {
        return "cursor at " + std::to_string(col_) + "," + std::to_string(row_) + " against " +
               std::to_string(other.col_) + "," + std::to_string(other.row_);
    }
    return {};
}
