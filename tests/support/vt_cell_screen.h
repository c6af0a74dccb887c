// A VT/xterm terminal with colours, for process tests: the bytes a program sent
// to its terminal become a grid of cells with the SGR each was drawn in, so that
// two programs' screens can be compared cell for cell, colours included. It knows what the door's
// terminal output uses (cursor moves, erase, SGR, the line-drawing set, UTF-8, the title) and
// ignores other sequences whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VtCell {
    std::string glyph = " ";  // the character as UTF-8 (a line-drawing letter as its glyph)
    std::string sgr;          // the SGR parameters in force when it was drawn, normalised
    bool operator==(const VtCell&) const = default;
};

class VtScreen {
   public:
    // utf8: the terminal decodes UTF-8; otherwise every byte is a character.
    explicit VtScreen(int cols = 80, int rows = 25, bool utf8 = true);
    void Feed(std::string_view bytes);
    // Row r (1-based) as text, trailing blanks kept.
    std::string Row(int r) const;
    std::string Text() const;  // every row, one per line
    const VtCell& At(int col, int row) const { return cells_[Index(col, row)]; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int cursorCol() const { return col_; }
    int cursorRow() const { return row_; }
    const std::string& title() const { return title_; }
    // Where the first cell that differs is, as text for a failure message; empty when equal.
    std::string FirstDifference(const VtScreen& other) const;

   private:
    enum class State { Ground, Escape, Csi, Osc, OscEscape, Charset, Utf8 };
    std::size_t Index(int col, int row) const {
        return static_cast<std::size_t>((row - 1) * cols_ + (col - 1));
    }
    void Put(const std::string& glyph);
    void Csi(char final);
    void Sgr();
    void Erase(int fromCol, int fromRow, int toCol, int toRow);
    int Param(std::size_t i, int fallback) const;

    int cols_, rows_;
    bool utf8Terminal_;
    std::vector<VtCell> cells_;
    int col_ = 1, row_ = 1;
    std::string sgr_;
    bool lineDrawing_ = false;
    State state_ = State::Ground;
    std::string params_;
    std::string title_;
    std::string osc_;
    std::string utf8_;
    int utf8Left_ = 0;
};
