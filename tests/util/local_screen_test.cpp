#include "console/local_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/terminal/screen.h"

namespace {

class FastWriteTest : public ::testing::Test {
   protected:
    // The cursor is put away from the corner so that a write that moved it would be noticed.
    void SetUp() override {
        saved_ = platform::localScreen;
        platform::localScreen = platform::LocalScreen{};
        for (auto& cell : platform::localScreen.cells) cell = {'.', 0x07};
        platform::localScreen.textAttr = 0x1E;
        platform::localScreen.curX = 12;
        platform::localScreen.curY = 7;
    }
    void TearDown() override { platform::localScreen = saved_; }

    // One screen row (0-based) as its characters.
    static std::string Row(int row) {
        std::string text;
        for (int col = 1; col <= platform::kScreenCols; ++col) {
            text += static_cast<char>(platform::CellAt(col, row + 1).ch);
        }
        return text;
    }
    // Counts over the whole screen, so a stray write in any row shows, not just one in the row
    // under test.
    static int CellsWithAttr(std::uint8_t attr) {
        int n = 0;
        for (const auto& cell : platform::localScreen.cells) n += cell.attr == attr;
        return n;
    }

    platform::LocalScreen saved_;
};

TEST_F(FastWriteTest, WritesCharacterAndAttributeFromColumnZero) {
    FastWrite(0, 0, "Hi");
    EXPECT_EQ(Row(0), "Hi" + std::string(78, '.'));
    EXPECT_EQ(platform::CellAt(1, 1).attr, 0x1E);
    EXPECT_EQ(platform::CellAt(2, 1).attr, 0x1E);
    EXPECT_EQ(platform::CellAt(3, 1).attr, 0x07);
    EXPECT_EQ(CellsWithAttr(0x1E), 2);
    // The cursor stays where it was.
    EXPECT_EQ(platform::localScreen.curX, 12);
    EXPECT_EQ(platform::localScreen.curY, 7);
}

// Column 78 leaves room for two characters: A and B land in the last two cells and C is dropped.
TEST_F(FastWriteTest, BottomRowAndRightEdge) {
    FastWrite(78, 24, "ABC");
    std::string want(80, '.');
    want[78] = 'A';
    want[79] = 'B';
    EXPECT_EQ(Row(24), want);
    EXPECT_EQ(CellsWithAttr(0x1E), 2);
}

// The row below is checked too, since the remaining 120 characters must not wrap into it.
TEST_F(FastWriteTest, LongTextIsCutAtTheRowEnd) {
    FastWrite(0, 3, std::string(200, 'x'));
    EXPECT_EQ(Row(3), std::string(80, 'x'));
    EXPECT_EQ(Row(4), std::string(80, '.'));
    EXPECT_EQ(CellsWithAttr(0x1E), 80);
}

// A negative column drops the text whole, without showing a later part of it.
TEST_F(FastWriteTest, OffScreenPositionsWriteNothing) {
    FastWrite(-1, 0, "x");
    FastWrite(0, -1, "x");
    FastWrite(80, 0, "x");
    FastWrite(1000, 5, "x");
    FastWrite(5, 5, "");
    EXPECT_EQ(CellsWithAttr(0x1E), 0);
}

// The explicit length keeps the final NUL in the text.
TEST_F(FastWriteTest, ControlBytesAreStoredAsCells) {
    FastWrite(10, 1, std::string("\r\n\x07\0", 4));
    EXPECT_EQ(platform::CellAt(11, 2).ch, '\r');
    EXPECT_EQ(platform::CellAt(12, 2).ch, '\n');
    EXPECT_EQ(platform::CellAt(13, 2).ch, 0x07);
    EXPECT_EQ(platform::CellAt(14, 2).ch, 0x00);
}

// Unlike a negative row, a row past the bottom ends the program. The threadsafe style starts the
// test binary afresh for the child process.
TEST(FastWriteDeathTest, RowBelowTheScreenIsRunTimeError255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FastWrite(0, 25, "x"), ::testing::ExitedWithCode(255), "");
}

// Half a second is a generous upper bound, meant to tolerate a busy machine.
TEST(MultitaskerPause, ReturnsPromptly) {
    auto start = std::chrono::steady_clock::now();
    MultitaskerPause();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
