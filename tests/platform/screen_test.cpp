/*
 * Drives the in-memory 80 x 25 text screen and checks its cells, colours and cursor after each
 * operation. All tests work on the one global localScreen, which ScopedScreen resets before a test
 * and puts back afterwards. The fixture then fills it with dots, so a space in an expected picture
 * is a cell that was blanked and a dot one that was left alone. ScreenGotoXY, ScreenWhereX and
 * ScreenWhereY count from 1 within the current window, while curX, curY and CellAt count from 1 on
 * the whole screen; the tests rely on both.
 */
#include "platform/terminal/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform_fixtures.h"

namespace {

using platform::CellAt;
using platform::localScreen;
using platform_test::ScreenColours;
using platform_test::ScreenText;
using Rows = std::vector<std::string>;

class ScreenWriterTest : public ::testing::Test {
   protected:
    // A dotted screen shows every cell the operation touched.
    void SetUp() override {
        // Only the cells are refilled. The window, cursor and textAttr keep their values, so a
        // test that calls SetUp again in a loop has to set those itself.
        for (auto& cell : localScreen.cells) cell = {'.', 0x07};
    }
    void Write(const std::string& text) {
        // The cast keeps bytes above 0x7F in the range 128-255 where char is signed.
        for (char c : text) platform::ScreenWrite(static_cast<std::uint8_t>(c));
    }
    // A 5 x 3 window at columns 10-14, rows 3-5, with the area around it in view.
    void SmallWindow() { platform::ScreenWindow(10, 3, 14, 5); }
    // One extra cell on each side gives five strings of seven characters; the rim must stay dotted
    // whatever happens inside the window.
    Rows AroundWindow() { return ScreenText(9, 2, 15, 6); }

    // Built before SetUp runs, so its reset cannot wipe the dots.
    platform_test::ScopedScreen screen_;
};

TEST_F(ScreenWriterTest, TextWrapsAtTheWindowEdgeAndScrollsTheWindowOnly) {
    SmallWindow();
    localScreen.textAttr = 0x0E;
    Write("abcdefghijklmnopq");  // 17 glyphs into 15 cells: one scroll
    // "abcde", "fghij" and "klmno" fill the three rows. The 'o' takes the last cell and scrolls
    // the first row away, so 'p' and 'q' start the new bottom row and leave the cursor in column
    // 3.
    EXPECT_EQ(AroundWindow(), (Rows{
                                  ".......",
                                  ".fghij.",
                                  ".klmno.",
                                  ".pq   .",
                                  ".......",
                              }));
    EXPECT_EQ(ScreenColours(10, 5, 14, 5), Rows{"EEEEE"});  // the new line is in textAttr
    EXPECT_EQ(platform::ScreenWhereX(), 3);
    EXPECT_EQ(platform::ScreenWhereY(), 3);
}

TEST_F(ScreenWriterTest, TheWindowsLastCellWrapsAndScrollsAtOnce) {
    SmallWindow();
    platform::ScreenGotoXY(5, 3);
    Write("Z");
    // The scroll comes with the write itself, not with the next glyph: 'Z' already stands one row
    // up, the bottom row is blank, and the cursor is at the window's left edge.
    EXPECT_EQ(AroundWindow(), (Rows{
                                  ".......",
                                  ".......",
                                  ".....Z.",
                                  ".     .",
                                  ".......",
                              }));
    EXPECT_EQ(localScreen.curX, 10);
    EXPECT_EQ(localScreen.curY, 5);
}

TEST_F(ScreenWriterTest, ControlBytesActAsOnThePc) {
    struct Case {
        const char* name;
        std::string bytes;
        Rows rows;
        int whereX, whereY;
    };
    // In the last case 'a' leaves the cursor in column 2, two LFs reach row 3 and the third
    // scrolls 'a' off the top. LF keeps the column, so 'b' lands in column 2 of the blank new row
    // and the cursor ends at 3,3.
    const std::vector<Case> cases = {
        {"CR returns to the window's left edge", "abc\rX", {"Xbc..", ".....", "....."}, 2, 1},
        {"LF keeps the column", "ab\nc", {"ab...", "..c..", "....."}, 4, 2},
        {"BS moves left without erasing", "abc\b\bX", {"aXc..", ".....", "....."}, 3, 1},
        {"BS stops at the left edge", "\b\bX", {"X....", ".....", "....."}, 2, 1},
        {"BEL shows nothing", "a\ab", {"ab...", ".....", "....."}, 3, 1},
        {"LF at the bottom scrolls", "a\n\n\nb", {".....", ".....", " b   "}, 3, 3},
    };
    for (const Case& c : cases) {
        // Fresh dots, and SmallWindow homes the cursor, so each case starts at 1,1 whatever the
        // one before it did.
        SetUp();
        SmallWindow();
        Write(c.bytes);
        EXPECT_EQ(ScreenText(10, 3, 14, 5), c.rows) << c.name;
        EXPECT_EQ(platform::ScreenWhereX(), c.whereX) << c.name;
        EXPECT_EQ(platform::ScreenWhereY(), c.whereY) << c.name;
    }
}

TEST_F(ScreenWriterTest, OtherControlBytesAreGlyphs) {
    // Built from a list of characters because a string literal would end at the leading NUL.
    const std::string bytes{'\0', '\x01', '\x0C', '\x1B', '\x7F', '\xDB'};
    Write(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(CellAt(static_cast<int>(i) + 1, 1).ch, static_cast<std::uint8_t>(bytes[i])) << i;
    }
    EXPECT_EQ(platform::ScreenWhereX(), 7);
}

TEST_F(ScreenWriterTest, WholeScreenScrollsAfterTheBottomRightCell) {
    platform::ScreenGotoXY(80, 25);
    Write("!");
    // The glyph was written on row 25, and the scroll it set off carried it to row 24.
    EXPECT_EQ(CellAt(80, 24).ch, '!');
    EXPECT_EQ(CellAt(1, 25).ch, ' ');
    EXPECT_EQ(localScreen.curX, 1);
    EXPECT_EQ(localScreen.curY, 25);
}

TEST_F(ScreenWriterTest, CursorPlacementIsRelativeToTheWindowAndIgnoredOutsideIt) {
    SmallWindow();
    EXPECT_EQ(localScreen.curX, 10);  // the window homes the cursor
    EXPECT_EQ(localScreen.curY, 3);
    platform::ScreenGotoXY(5, 3);
    EXPECT_EQ(localScreen.curX, 14);
    EXPECT_EQ(localScreen.curY, 5);
    // Each pair has a coordinate outside the 5 x 3 window: past the right edge, below the bottom,
    // zero or negative. The cursor must stay at 5,3; clamping would move it, for example 1,4 to
    // 1,3.
    for (auto [x, y] : {std::pair{6, 1}, {1, 4}, {0, 1}, {1, 0}, {-3, 2}}) {
        platform::ScreenGotoXY(x, y);
        EXPECT_EQ(platform::ScreenWhereX(), 5) << x << "," << y;
        EXPECT_EQ(platform::ScreenWhereY(), 3) << x << "," << y;
    }
}

TEST_F(ScreenWriterTest, InvalidWindowsAreIgnored) {
    SmallWindow();
    platform::ScreenGotoXY(2, 2);
    // In turn: left edge 0, right edge 81, bottom 26, left beyond right, and top below bottom.
    for (auto w : {std::array{0, 1, 80, 25},
                   {1, 1, 81, 25},
                   {1, 1, 80, 26},
                   {20, 1, 19, 25},
                   {1, 9, 80, 8}}) {
        platform::ScreenWindow(w[0], w[1], w[2], w[3]);
        EXPECT_EQ(localScreen.winLeft, 10);
        EXPECT_EQ(localScreen.winBottom, 5);
        // Column 2 of a window starting at 10 is screen column 11. An accepted window would have
        // homed the cursor, so this also shows that the call changed nothing.
        EXPECT_EQ(localScreen.curX, 11);
    }
}

TEST_F(ScreenWriterTest, ClearScreenClearsTheWindowInTextAttr) {
    SmallWindow();
    platform::ScreenGotoXY(3, 2);
    localScreen.textAttr = 0x1F;
    platform::ScreenClrScr();
    EXPECT_EQ(AroundWindow(), (Rows{
                                  ".......",
                                  ".     .",
                                  ".     .",
                                  ".     .",
                                  ".......",
                              }));
    // ScreenColours shows only the low nibble, so 0x07 reads 7 and 0x1F reads F. The blue
    // background needs the check of the full attribute below.
    EXPECT_EQ(ScreenColours(9, 3, 15, 3), Rows{"7FFFFF7"});
    EXPECT_EQ(CellAt(10, 3).attr, 0x1F);
    EXPECT_EQ(platform::ScreenWhereX(), 1);
    EXPECT_EQ(platform::ScreenWhereY(), 1);
}

TEST_F(ScreenWriterTest, ClearToEndOfLineStopsAtTheWindowEdge) {
    SmallWindow();
    platform::ScreenGotoXY(3, 2);
    localScreen.textAttr = 0x0C;
    // The cursor at 3,2 is screen column 12, row 4, so columns 12-14 are blanked and column 15,
    // outside the window, is not.
    platform::ScreenClrEol();
    EXPECT_EQ(AroundWindow(), (Rows{
                                  ".......",
                                  ".......",
                                  "...   .",
                                  ".......",
                                  ".......",
                              }));
    EXPECT_EQ(ScreenColours(9, 4, 15, 4), Rows{"777CCC7"});
    EXPECT_EQ(platform::ScreenWhereX(), 3);  // the cursor stays
}

TEST_F(ScreenWriterTest, InsertAndDeleteLineActWithinTheWindow) {
    platform::ScreenWindow(10, 3, 14, 6);
    int y = 1;
    // The fourth row has only four digits: a fifth would fill the window's last cell and scroll
    // "11111" away before the test begins.
    for (const char* row : {"11111", "22222", "33333", "4444"}) {
        platform::ScreenGotoXY(1, y++);
        Write(row);
    }
    platform::ScreenGotoXY(4, 2);
    localScreen.textAttr = 0x0A;
    platform::ScreenInsLine();
    EXPECT_EQ(ScreenText(9, 2, 15, 7), (Rows{
                                           ".......",
                                           ".11111.",
                                           ".     .",
                                           ".22222.",
                                           ".33333.",
                                           ".......",
                                       }));
    EXPECT_EQ(ScreenColours(10, 4, 14, 4), Rows{"AAAAA"});
    EXPECT_EQ(platform::ScreenWhereX(), 4);  // the cursor stays
    EXPECT_EQ(platform::ScreenWhereY(), 2);
    platform::ScreenGotoXY(1, 1);
    // Removes "11111", so the blank line inserted before moves to the top and another blank row
    // comes in at the bottom.
    platform::ScreenDelLine();
    EXPECT_EQ(ScreenText(9, 2, 15, 7), (Rows{
                                           ".......",
                                           ".     .",
                                           ".22222.",
                                           ".33333.",
                                           ".     .",
                                           ".......",
                                       }));
}

// Full-width windows move their rows as one block: the rows outside the window
// (a status line below, a title above) must not move with them.
TEST_F(ScreenWriterTest, FullWidthWindowsScrollInsertAndDeleteOnlyTheirRows) {
    // Column 1 and column 80 of every row carry the row's letter.
    auto Label = [] {
        for (int row = 1; row <= 25; ++row) {
            for (int col : {1, 80}) {
                platform::CellAt(col, row) = {static_cast<std::uint8_t>('a' + row - 1), 0x07};
            }
        }
    };
    // Reads one column from top to bottom into a 25-letter string, in which index 0 is row 1.
    auto Edges = [](int col) {
        std::string letters;
        for (const std::string& row : ScreenText(col, 1, col, 25)) letters += row;
        return letters;
    };
    struct Case {
        const char* name;
        int top, bottom;  // the window, columns 1-80
        int cursorRow;    // relative to the window
        // A plain function pointer takes both the screen functions themselves and lambdas that
        // capture nothing.
        void (*act)();
        std::string edges;  // column 1 and column 80, rows 1-25
    };
    const std::vector<Case> cases = {
        {"LF on the last row of rows 1-23", 1, 23, 23, [] { platform::ScreenWrite('\n'); },
         "bcdefghijklmnopqrstuvw.xy"},
        {"LF on the last row of the whole screen", 1, 25, 25, [] { platform::ScreenWrite('\n'); },
         "bcdefghijklmnopqrstuvwxy."},
        {"LF on the last row of rows 3-6", 3, 6, 4, [] { platform::ScreenWrite('\n'); },
         "abdef.ghijklmnopqrstuvwxy"},
        {"delete line 2 of rows 3-6", 3, 6, 2, platform::ScreenDelLine,
         "abcef.ghijklmnopqrstuvwxy"},
        {"insert line 2 of rows 3-6", 3, 6, 2, platform::ScreenInsLine,
         "abc.deghijklmnopqrstuvwxy"},
        {"insert on the last row of rows 1-23", 1, 23, 23, platform::ScreenInsLine,
         "abcdefghijklmnopqrstuv.xy"},
        {"delete the only row of a one-row window", 7, 7, 1, platform::ScreenDelLine,
         "abcdef.hijklmnopqrstuvwxy"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Undoes the window and the 0x1B colour of the case before and turns the dots into spaces
        // in attribute 7. It must come before Label, whose letters it would wipe.
        platform::ScreenReset();
        Label();
        platform::ScreenWindow(1, c.top, 80, c.bottom);
        platform::ScreenGotoXY(1, c.cursorRow);
        localScreen.textAttr = 0x1B;
        c.act();
        std::string expected = c.edges;
        std::replace(expected.begin(), expected.end(), '.', ' ');  // the blank new row
        EXPECT_EQ(Edges(1), expected) << c.name;
        EXPECT_EQ(Edges(80), expected) << c.name;
        for (int row = 1; row <= 25; ++row) {
            bool blankRow = c.edges[static_cast<std::size_t>(row - 1)] == '.';
            // Column 40 carries no letter, so its attribute is what tells the new row, in 0x1B,
            // from the old ones in 0x07. This shows that the fill reaches the middle of the row
            // and touches no other row.
            EXPECT_EQ(platform::CellAt(40, row).attr, blankRow ? 0x1B : 0x07)
                << c.name << " row " << row;
        }
    }
}

TEST_F(ScreenWriterTest, StrayFieldsCannotMakeAWriteLandOutsideTheScreen) {
    // Column 200 is pulled to 80 and row -4 to 1, so 'x' lands in the top right corner.
    localScreen.winLeft = 0;  // broken window: the whole screen stands in
    localScreen.curX = 200;
    localScreen.curY = -4;
    Write("x");
    EXPECT_EQ(CellAt(80, 1).ch, 'x');
    platform::ScreenWindow(10, 3, 14, 5);
    localScreen.curY = 25;  // outside the window: pulled to its bottom row
    Write("y");
    EXPECT_EQ(CellAt(10, 5).ch, 'y');
}

TEST(ScreenResetTest, GivesThePowerOnScreen) {
    platform_test::ScopedScreen screen;
    // Window, colour, cell and cursor are all changed first, so that each value checked after the
    // reset had something to undo.
    platform::ScreenWindow(2, 2, 5, 5);
    localScreen.textAttr = 0x4F;
    platform::ScreenWrite('q');
    platform::ScreenReset();
    EXPECT_EQ(CellAt(2, 2).ch, ' ');
    EXPECT_EQ(CellAt(2, 2).attr, 7);
    EXPECT_EQ(localScreen.winRight, 80);
    EXPECT_EQ(localScreen.winBottom, 25);
    EXPECT_EQ(localScreen.curX, 1);
    EXPECT_EQ(localScreen.textAttr, 7);
}

// Glyphs written as a run land in the same cells, with the same cursor and
// scrolling, as written one by one: in the whole screen and in a narrow window,
// from the row's start, its middle and its last cell, shorter than the row, over
// several rows and past the window's last cell.
TEST_F(ScreenWriterTest, ARunOfGlyphsIsTheSameAsOneAtATime) {
    struct Window {
        int left, top, right, bottom;
    };
    // Letters alternate with bytes from 0x80 to 0xE3. None is BEL, BS, LF or CR, which ScreenWrite
    // would act on rather than draw.
    std::string glyphs;
    for (int i = 0; i < 300; ++i)
        glyphs += static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : 0x80 + i % 100);
    // Only the 5 x 3 window scrolls here. In the last window, 300 glyphs from column 80 of its
    // second row end on screen row 25 without filling it.
    for (Window w : {Window{1, 1, 80, 25}, Window{10, 3, 14, 5}, Window{1, 20, 80, 25}}) {
        // Column 5 is the narrow window's last. Column 80 lies outside that window, so
        // ScreenGotoXY ignores it and both runs start from the window's home.
        for (int startX : {1, 3, 5, 80}) {
            for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{79},
                                  std::size_t{80}, std::size_t{300}}) {
                SCOPED_TRACE(std::to_string(w.left) + "," + std::to_string(w.top) + " from " +
                             std::to_string(startX) + ", " + std::to_string(n) + " glyphs");
                // Gives both runs the same starting state. The window has to be set before the
                // cursor, because ScreenWindow homes it.
                auto start = [&] {
                    for (auto& cell : localScreen.cells) cell = {'.', 0x07};
                    platform::ScreenWindow(w.left, w.top, w.right, w.bottom);
                    platform::ScreenGotoXY(startX, 2);
                    localScreen.textAttr = 0x1E;
                };
                start();
                Write(glyphs.substr(0, n));
                // A copy, since the second start() overwrites the live cells.
                const auto oneByOne = localScreen.cells;
                const int x = localScreen.curX, y = localScreen.curY;
                start();
                platform::ScreenWriteGlyphs(reinterpret_cast<const std::uint8_t*>(glyphs.data()),
                                            n);
                // Compares glyphs and attributes of the entire screen at once, so a stray write
                // outside the window fails too.
                EXPECT_EQ(std::memcmp(localScreen.cells.data(), oneByOne.data(), sizeof oneByOne),
                          0);
                EXPECT_EQ(localScreen.curX, x);
                EXPECT_EQ(localScreen.curY, y);
            }
        }
    }
}

}  // namespace
