// A small terminal emulator for tests: an 80 x 25 screen of Unicode characters
// with PC text attributes, fed the bytes a terminal receives. It reads UTF-8 as
// an ordinary Linux terminal does, or bytes as a terminal with a PC font does,
// carries out the VT/ANSI sequences the door and its sysop view send, and
// answers cursor position requests (or stays silent, as a dumb terminal).
//
//   testterm::Terminal caller(testterm::Decoding::Utf8);
//   std::string answer = caller.Feed(bytesFromTheDoor);
//   EXPECT_EQ(caller.RowText(3), "...");
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace testterm {

enum class Decoding {
    Utf8,   // a UTF-8 terminal: malformed input shows as U+FFFD
    Cp437,  // a terminal with a PC font: each byte one cell, shown as code page 437
};

struct Cell {
    char32_t ch = U' ';
    std::uint8_t attr = 0x07;  // PC text attribute: fg, intensity, bg, blink
};

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;

class Terminal {
   public:
    explicit Terminal(Decoding decoding, bool answersReports = true)
        : decoding_(decoding), answersReports_(answersReports) {}

    // Takes bytes; returns what the terminal sends back (cursor reports).
    std::string Feed(std::string_view bytes);

    const Cell& At(int col, int row) const { return cells_[Index(col, row)]; }
    // One row as UTF-8, trailing blanks kept.
    std::string RowText(int row) const;
    int Column() const { return col_; }
    int Row() const { return row_; }

   private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi };

    static std::size_t Index(int col, int row) {
        return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
    }
    void Byte(std::uint8_t b);
    void Character(char32_t ch);
    void Control(std::uint8_t b);
    void CsiFinal(std::uint8_t final);
    void Sgr();
    void LineFeed();
    void ClearCells(int fromCol, int fromRow, int toCol, int toRow);
    int Param(int i, int otherwise) const;

    Decoding decoding_;
    bool answersReports_;
    std::array<Cell, kCols * kRows> cells_{};
    int col_ = 1, row_ = 1;
    bool pendingWrap_ = false;
    bool autowrap_ = true;
    std::uint8_t attr_ = 0x07;
    int savedCol_ = 1, savedRow_ = 1;
    State state_ = State::Ground;
    std::string params_;
    // UTF-8 being decoded.
    int utf8Remaining_ = 0;
    char32_t utf8Code_ = 0;
    std::string answer_;
};

}  // namespace testterm
