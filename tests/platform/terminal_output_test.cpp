#include "platform/terminal/terminal_output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform_fixtures.h"

namespace {

using platform::CellAt;
using platform::localScreen;

class TerminalOutputTest : public ::testing::Test {
   protected:
    std::string Render() {
        std::string out;
        platform::RenderChanges(localScreen, view_, out);
        return out;
    }
    platform_test::ScopedScreen screen_;
    platform::TerminalView view_;
};

TEST_F(TerminalOutputTest, ColoursOfThePcAttribute) {
    struct Case {
        std::uint8_t attr;
        bool utf8;
        const char* sgr;
    };
    const std::vector<Case> cases = {
        {0x07, true, "\x1b[0;37;40m"},     // light grey on black
        {0x0F, true, "\x1b[0;97;40m"},     // white
        {0x1E, true, "\x1b[0;93;44m"},     // yellow on blue
        {0x0F, false, "\x1b[0;1;37;40m"},  // white, for consoles: bold
        {0x4C, true, "\x1b[0;91;41m"},     // light red on red
        {0x61, true, "\x1b[0;34;43m"},     // blue on brown
        {0x8A, true, "\x1b[0;92;40;5m"},   // blinking light green
        {0xF3, true, "\x1b[0;36;47;5m"},   // cyan on light grey, blinking
    };
    for (const Case& c : cases) {
        std::string out;
        platform::AppendSgr(out, c.attr, c.utf8);
        EXPECT_EQ(out, c.sgr) << int(c.attr);
    }
}

TEST_F(TerminalOutputTest, FirstRenderDrawsEverythingThenOnlyChanges) {
    std::string first = Render();
    EXPECT_EQ(first.rfind("\x1b[?25l\x1b[H\x1b[0;37;40m", 0), 0u);
    EXPECT_NE(first.find(std::string(80, ' ')), std::string::npos);
    EXPECT_EQ(Render(), "");  // nothing changed: nothing sent

    CellAt(5, 3) = {'X', 0x0E};
    CellAt(6, 3) = {'Y', 0x0E};
    CellAt(70, 3) = {'Z', 0x0E};
    CellAt(1, 25) = {0x01, 0x07};
    localScreen.curX = 10;
    localScreen.curY = 12;
    EXPECT_EQ(Render(),
              "\x1b[?25l"
              "\x1b[3;5H\x1b[0;93;40mXY"
              "\x1b[63CZ"
              "\x1b[25;1H\x1b[0;37;40m☺"
              "\x1b[12;10H"
              "\x1b[?25h");
    EXPECT_EQ(Render(), "");
}

TEST_F(TerminalOutputTest, ACursorMoveAloneSendsOnlyTheMove) {
    Render();
    localScreen.curX = 5;
    localScreen.curY = 5;
    EXPECT_EQ(Render(), "\x1b[5;5H");
    localScreen.curX = 1;
    localScreen.curY = 1;
    EXPECT_EQ(Render(), "\x1b[H");
    localScreen.curX = 80;
    EXPECT_EQ(Render(), "\x1b[79C");
}

TEST_F(TerminalOutputTest, TheLastColumnLeavesTheTerminalCursorUnknown) {
    Render();
    CellAt(80, 4) = {'a', 7};
    CellAt(1, 5) = {'b', 7};
    localScreen.curX = 2;
    localScreen.curY = 5;
    EXPECT_EQ(Render(), "\x1b[?25l\x1b[4;80Ha\x1b[5;1Hb\x1b[?25h");
}

TEST_F(TerminalOutputTest, GlyphsForAPcFont) {
    view_.charset = platform::Charset::Cp437;
    Render();
    CellAt(1, 1) = {0x18, 7};
    CellAt(2, 1) = {0xC9, 7};
    CellAt(3, 1) = {0x00, 7};
    CellAt(4, 1) = {0x9B, 7};  // CSI to an 8-bit terminal: sent as its letter
    EXPECT_EQ(Render(), "\x1b[?25l^\xC9 c\x1b[H\x1b[?25h");
}

TEST_F(TerminalOutputTest, InvalidatingRedrawsAll) {
    Render();
    platform::InvalidateView(view_);
    std::string again = Render();
    EXPECT_GT(again.size(), 2000u);
}

// The cursor given back stands below the last row that shows anything, so the
// shell's prompt comes under the door's last screen without scrolling it away.
TEST_F(TerminalOutputTest, GiveBackPutsTheCursorBelowTheLastScreen) {
    struct Case {
        const char* name;
        int row;  // the one row with something on it, 0 for none
        platform::Cell cell;
        const char* place;
    };
    const std::vector<Case> cases = {
        {"blank screen", 0, {' ', 7}, "\x1b[1;1H"},
        {"a halt message on row 1", 1, {'N', 7}, "\x1b[2;1H"},
        {"text on row 23", 23, {'x', 7}, "\x1b[24;1H"},
        {"a blank on blue", 10, {' ', 0x17}, "\x1b[11;1H"},
        {"the status line on row 25", 25, {'J', 0x70}, "\x1b[25;1H\r\n"},
    };
    for (const Case& c : cases) {
        platform::ScreenReset();
        if (c.row > 0) CellAt(40, c.row) = c.cell;
        platform::InvalidateView(view_);
        Render();
        EXPECT_EQ(platform::GiveBackSequence(view_),
                  std::string("\x1b[0m\x1b[?7h\x1b[?25h") + c.place)
            << c.name;
    }
    platform::InvalidateView(view_);  // nothing known of the terminal: below everything
    EXPECT_EQ(platform::GiveBackSequence(view_), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n");
}

// On a terminal too small for the screen the notice about its size stands on the
// bottom row; it goes with the door rather than push the top row away.
TEST_F(TerminalOutputTest, GiveBackErasesTheSizeNotice) {
    view_.rows = 24;
    view_.notice = "Fortuinvenster wants an 80x25 terminal; this one is 80x24.";
    CellAt(3, 1) = {'N', 7};
    std::string drawn = Render();
    ASSERT_NE(drawn.find("\x1b[24;1H"), std::string::npos);
    ASSERT_TRUE(view_.noticeShown);
    EXPECT_EQ(platform::GiveBackSequence(view_), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[2;1H\x1b[J");
    CellAt(1, 23) = {'x', 7};
    Render();
    EXPECT_EQ(platform::GiveBackSequence(view_), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[24;1H\x1b[J");
}

}  // namespace
