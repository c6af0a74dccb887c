// The local screen after AVATAR and ANSI output, and what of it reaches the caller.
// Every case runs twice: as one write, and split into one write per byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_fixture.h"

namespace pipelinetest {
namespace {

using namespace std::string_literals;

// Shared driver for the cases below: a command must act the same whether its bytes arrive together
// or one at a time, so parser state has to survive between writes.
class TerminalEmulationTest : public PipelineTest {
   protected:
    // Runs `check` after writing `bytes` whole and again after writing it byte by byte.
    template <class Check>
    void BothWays(const std::string& bytes, void (*prepare)(), Check check) {
        // `prepare` is a plain function pointer, so it accepts just captureless lambdas, while
        // `check` is a template parameter and may capture the current case. `check` runs before
        // this function returns, so capturing a loop variable by reference is fine.
        for (bool split : {false, true}) {
            // Resetting inside the loop keeps the second pass from starting on the screen, cursor
            // and attribute that the first pass left behind.
            Reset();
            prepare();
            if (split)
                WriteSplit(bytes);
            else
                Write(bytes);
            check(split ? "split" : "whole");
        }
    }
    static void Nothing() {}
};

// ---- AVATAR -----------------------------------------------------------------

TEST_F(TerminalEmulationTest, AvatarCommandOutsideTheTableIsOrdinaryOutput) {
    // 0x0f after the 0x16 lead byte names no command, so neither byte may be swallowed: both are
    // sent and both take a cell, in columns 1 and 2.
    BothWays("\x16\x0f"s, Nothing, [](const char* how) {
        EXPECT_EQ(Show(Sent()), Show("\x16\x0f")) << how;
        EXPECT_EQ(CellChar(1, 1), 0x16) << how;
        EXPECT_EQ(CellChar(2, 1), 0x0f) << how;
    });
}

TEST_F(TerminalEmulationTest, AvatarClearScreenSetsCyanOnBothSides) {
    // The form feed goes out with an attribute command for 3 in front of it, so both screens clear
    // in the same colour. The cell at column 40, row 20 is far from the text and shows that the
    // colour covers more than the cursor's surroundings.
    BothWays("ab\x0c", FillRows, [](const char* how) {
        EXPECT_EQ(Show(Sent()), Show("ab\x16\x01\x03\x0c")) << how;
        EXPECT_EQ(ScreenRowText(1), std::string(80, ' ')) << how;
        EXPECT_EQ(ScreenAttrAt(40, 20), 3) << how;
        EXPECT_EQ(Attr(), 3) << how;
        EXPECT_EQ(console.remoteAttr, 3) << how;
        EXPECT_EQ(X(), 1) << how;
    });
}

TEST_F(TerminalEmulationTest, AvatarSimpleCommandsActLocallyAndReachTheCaller) {
    struct Case {
        const char* name;
        std::string bytes;
        int x, y;           // cursor afterwards
        std::uint8_t attr;  // local attribute afterwards
        std::string row5;   // columns 1-10 of row 5
    };
    // FillRows gives row 1 the letter A, row 2 B and so on, so row 5 holds E.
    const std::string filled(10, 'E');
    // The repeat writes Z four times from column 5, covering 5 to 8 and leaving the cursor at 9.
    // Setting an attribute drops the blink bit, so 0x9E is stored as 0x1E; the separate blink
    // command adds 0x80 and gives 0x9E again. The goto bytes are row first, then column: 0x09 0x1e
    // is row 9, column 30, while the swapped pair asks for row 30 and moves nothing.
    const std::vector<Case> cases = {
        {"repeat", "\x19Z\x04", 9, 5, 7, "EEEEZZZZEE"},
        {"repeat zero", "\x19Z\x00"s, 5, 5, 7, filled},
        {"attribute", "\x16\x01\x9e", 5, 5, 0x1E, filled},
        {"blink", "\x16\x01\x1e\x16\x02", 5, 5, 0x9E, filled},
        {"up", "\x16\x03", 5, 4, 7, filled},
        {"down", "\x16\x04", 5, 6, 7, filled},
        {"left", "\x16\x05", 4, 5, 7, filled},
        {"right", "\x16\x06", 6, 5, 7, filled},
        {"clear to end of line", "\x16\x07", 5, 5, 7, "EEEE      "},
        {"goto row 9 column 30", "\x16\x08\x09\x1e", 30, 9, 7, filled},
        {"goto outside is ignored", "\x16\x08\x1e\x09", 5, 5, 7, filled},
        {"delete character", "\x16\x0e", 5, 5, 7, "EEEEEEEEEE"},
    };
    for (const Case& c : cases) {
        BothWays(
            c.bytes,
            [] {
                FillRows();
                Place(5, 5);
            },
            [&c](const char* how) {
                EXPECT_EQ(Show(Sent()), Show(c.bytes)) << c.name << ", " << how;
                EXPECT_EQ(X(), c.x) << c.name << ", " << how;
                EXPECT_EQ(Y(), c.y) << c.name << ", " << how;
                EXPECT_EQ(Attr(), c.attr) << c.name << ", " << how;
                // The attribute believed to be in force at the caller must match the local one,
                // also after commands that leave the colour alone.
                EXPECT_EQ(console.remoteAttr, c.attr) << c.name << ", " << how;
                EXPECT_EQ(ScreenRowText(5, 1, 10), c.row5) << c.name << ", " << how;
            });
    }
}

TEST_F(TerminalEmulationTest, AvatarDeleteCharacterPullsTheRowLeft) {
    // Deleting at column 3 removes the 2 and moves 3 to 9 one column left. The cell freed at
    // column 80 takes the attribute set just before, 0x4F, and the cursor does not move.
    BothWays(
        "\x16\x01\x4f\x16\x0e"s,
        [] {
            Write("0123456789");
            Sent();
            Place(3, 1);
        },
        [](const char* how) {
            EXPECT_EQ(ScreenRowText(1, 1, 10), "013456789 ") << how;
            EXPECT_EQ(ScreenAttrAt(80, 1), 0x4F) << how;
            EXPECT_EQ(X(), 3) << how;
        });
}

TEST_F(TerminalEmulationTest, AvatarInsertModeLastsUntilTheNextCommand) {
    // X and Y push the old text right, giving XYabcdef. CR and LF move to column 1 of row 2,
    // cursor-up returns to row 1, and Z then replaces X. Had insert mode survived, the row would
    // begin ZXYabc.
    BothWays(
        "\x16\x09XY\r\n\x16\x03Z"s,
        [] {
            Write("abcdef");
            Place(1, 1);
            Sent();
        },
        [](const char* how) {
            // CR and LF do not insert; the cursor-up command ends insert mode, so Z overwrites.
            EXPECT_EQ(ScreenRowText(1, 1, 8), "ZYabcdef") << how;
            EXPECT_FALSE(console.avatarInsertMode) << how;
        });
}

TEST_F(TerminalEmulationTest, AvatarInsertModeLosesColumn80) {
    // The text fills the row exactly, with the exclamation mark in column 80, so one insertion
    // must push it off the edge.
    Write(std::string(79, '.') + "!");
    Place(1, 1);
    // The literal is split because a hex escape takes as many hex digits as follow, and an unsplit
    // a would become part of \x09.
    Write(
        "\x16\x09"
        "a");
    EXPECT_EQ(ScreenRowText(1, 1, 3), "a..");
    // The dot from column 79 has moved here; the character that was pushed out does not wrap to
    // row 2.
    EXPECT_EQ(CellChar(80, 1), '.');
}

TEST_F(TerminalEmulationTest, AvatarAreaFillsAreClipped) {
    struct Case {
        const char* name;
        std::string bytes;
        int startX, startY;
        std::uint8_t statusPage;
        int firstCol, lastCol, firstRow, lastRow;  // the filled cells
        std::uint8_t ch, attr;
    };
    // After the attribute, 0x0d takes a fill character, a row count and a column count; 0x0c takes
    // just the two counts and fills with spaces. Ten columns from 75 would end at 84 and stop at
    // 80. Ten rows from 20 would end at 29 and stop at 25, or at 23 when the status page is 1;
    // page 10 leaves the full 25 rows.
    const std::vector<Case> cases = {
        {"init 10 columns at 75", "\x16\x0d\x1e#\x02\x0a", 75, 3, 10, 75, 80, 3, 4, '#', 0x1E},
        {"init keeps blink", "\x16\x0d\x9e#\x01\x02", 5, 5, 10, 5, 6, 5, 5, '#', 0x9E},
        {"clear drops blink", "\x16\x0c\x9e\x02\x03", 5, 5, 10, 5, 7, 5, 6, ' ', 0x1E},
        {"rows stop at 25", "\x16\x0d\x07*\x0a\x01", 2, 20, 10, 2, 2, 20, 25, '*', 0x07},
        {"rows stop at 23 under the status line", "\x16\x0d\x07*\x0a\x01", 2, 20, 1, 2, 2, 20, 23,
         '*', 0x07},
    };
    for (const Case& c : cases) {
        // The two passes are written out here because the preparation depends on `c`, which the
        // function pointer taken by BothWays cannot capture.
        for (bool split : {false, true}) {
            Reset();
            Set(session.exitInfo, exitinfo::statusLinePage, c.statusPage);
            FillRows();
            Place(c.startX, c.startY);
            if (split)
                WriteSplit(c.bytes);
            else
                Write(c.bytes);
            // Clipping is local: the caller still receives the command with its original counts.
            EXPECT_EQ(Show(Sent()), Show(c.bytes)) << c.name;
            for (int row = 1; row <= 25; ++row) {
                for (int col = 1; col <= 80; ++col) {
                    bool inside = col >= c.firstCol && col <= c.lastCol && row >= c.firstRow &&
                                  row <= c.lastRow;
                    const platform::Cell& cell = platform::CellAt(col, row);
                    if (inside) {
                        // A fatal assertion stops at the first wrong cell, where a non-fatal one
                        // could report up to 2000 cells for a single misplaced area.
                        ASSERT_EQ(cell.ch, c.ch) << c.name << " at " << col << "," << row;
                        ASSERT_EQ(cell.attr, c.attr) << c.name << " at " << col << "," << row;
                    } else {
                        // Cells outside keep their row letter, which also proves that rows 24 and
                        // 25 stay X and Y when the fill stops at 23.
                        ASSERT_EQ(cell.ch, 'A' + row - 1) << c.name << " at " << col << "," << row;
                    }
                }
            }
            // The fill leaves the cursor at the area's top left corner, but its attribute becomes
            // the current one.
            EXPECT_EQ(X(), c.startX) << c.name;
            EXPECT_EQ(Y(), c.startY) << c.name;
            EXPECT_EQ(Attr(), c.attr) << c.name;
            EXPECT_EQ(console.remoteAttr, c.attr) << c.name;
        }
    }
}

TEST_F(TerminalEmulationTest, AvatarAreaWithZeroCountFillsNothing) {
    FillRows();
    // Zero rows by five columns here, five rows by zero columns next. The s suffix matters:
    // without it the string would end at the embedded zero byte.
    Write("\x16\x0d\x1e#\x00\x05"s);
    Write("\x16\x0c\x1e\x05\x00"s);
    EXPECT_EQ(ScreenRowText(1), std::string(80, 'A'));
}

TEST_F(TerminalEmulationTest, AvatarScrollsMoveOnlyTheArea) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> rows;  // columns 1-6 of rows 1-5 afterwards
    };
    // Scrolling up by one moves columns 2 to 4 of row 3 into row 2 and blanks them in row 4, so
    // row 2 reads BCCCBB. A count of zero, or one larger than the three rows of the area, blanks
    // the whole area.
    const std::vector<Case> cases = {
        // n=1, top 2, left 2, bottom 4, right 4
        {"up one",
         "\x16\x0a\x01\x02\x02\x04\x04",
         {"AAAAAA", "BCCCBB", "CDDDCC", "D   DD", "EEEEEE"}},
        {"down one",
         "\x16\x0b\x01\x02\x02\x04\x04",
         {"AAAAAA", "B   BB", "CBBBCC", "DCCCDD", "EEEEEE"}},
        {"zero clears",
         "\x16\x0a\x00\x02\x02\x04\x04"s,
         {"AAAAAA", "B   BB", "C   CC", "D   DD", "EEEEEE"}},
        {"more lines than rows",
         "\x16\x0b\x09\x02\x02\x04\x04",
         {"AAAAAA", "B   BB", "C   CC", "D   DD", "EEEEEE"}},
        // zero top and left become 1
        {"zeros are ones",
         "\x16\x0a\x01\x00\x00\x02\x02"s,
         {"BBAAAA", "  BBBB", "CCCCCC", "DDDDDD", "EEEEEE"}},
        {"inverted area does nothing",
         "\x16\x0a\x01\x04\x04\x02\x02",
         {"AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD", "EEEEEE"}},
    };
    for (const Case& c : cases) {
        BothWays(
            c.bytes,
            [] {
                FillRows();
                // The cursor starts outside the scrolled areas, so a scroll that moves it there
                // and does not put it back is noticed.
                Place(10, 12);
            },
            [&c](const char* how) {
                EXPECT_EQ(Show(Sent()), Show(c.bytes)) << c.name << ", " << how;
                for (int row = 1; row <= 5; ++row)
                    EXPECT_EQ(ScreenRowText(row, 1, 6), c.rows[row - 1])
                        << c.name << ", " << how << ", row " << row;
                EXPECT_EQ(ScreenRowText(6), std::string(80, 'F')) << c.name;
                EXPECT_EQ(X(), 10) << c.name;
                EXPECT_EQ(Y(), 12) << c.name;
                // The text window must still reach the last row; a scroll that narrowed it and
                // left it so would confine later output.
                EXPECT_EQ(platform::localScreen.winBottom, 25) << c.name;
            });
    }
}

TEST_F(TerminalEmulationTest, AvatarScrollLimitsFollowTheStatusLine) {
    // Bottom 25 and right 99 are clipped to 23 and 80; row 24 stays.
    Set(session.exitInfo, exitinfo::statusLinePage, 1);
    FillRows();
    // The bytes are count 1, top 22, left 74, bottom 25, right 99. Column 73 lies just outside and
    // keeps V and W. Without the clip at 23, the X of row 24 would be pulled into row 23.
    Write("\x16\x0a\x01\x16\x4a\x19\x63"s);
    EXPECT_EQ(ScreenRowText(22, 73, 80), "VWWWWWWW");
    EXPECT_EQ(ScreenRowText(23, 73, 80), "W       ");
    EXPECT_EQ(ScreenRowText(24, 73, 80), "XXXXXXXX");
}

TEST_F(TerminalEmulationTest, AvatarRepeatPatternPassesThePipeline) {
    // Written out, the input is ab, Ctrl-F, ab, Ctrl-F, A. The first Ctrl-F takes the a of the
    // second repeat and the last takes the A after the sequence; each yields Bob, and the b
    // between them stays.
    BothWays(
        "\x16\x19\x03"
        "ab\x06"
        "\x02"
        "A"s,
        [] { Set(session.exitInfo, exitinfo::userName, "Bob"); },
        [](const char* how) {
            // The caller gets the pattern written out, not the command; each Ctrl-F takes
            // the character after it, across the repeats and past the sequence.
            EXPECT_EQ(Show(Sent()), Show("abBobbBob")) << how;
            EXPECT_EQ(ScreenRowText(1, 1, 10), "abBobbBob ") << how;
        });
}

TEST_F(TerminalEmulationTest, AvatarRepeatPatternOfTheLongestDeclaredLengthCompletes) {
    std::string pattern(255, '-');
    pattern[0] = '<';
    pattern[254] = '>';
    // The length is one byte, so 0xff is the largest it can declare. The different first and last
    // characters show that neither end of the pattern is lost.
    std::string bytes = "\x16\x19\xff"s + pattern + "\x02" + "after";
    BothWays(bytes, Nothing, [&](const char* how) {
        EXPECT_EQ(Sent(), pattern + pattern + "after") << how;
        EXPECT_EQ(CellChar(1, 1), '<') << how;
        // Three full rows hold 240 characters, and the remaining 15 end at column 15 of row 4.
        EXPECT_EQ(CellChar(15, 4), '>') << how;  // the 255th cell
    });
}

TEST_F(TerminalEmulationTest, AvatarPatternInsideAPatternIsDropped) {
    // The inner pattern (xy twice) is written out once by the outer one and dropped.
    std::string inner = "\x16\x19\x02xy\x02";
    // The inner sequence is six bytes and the dot makes seven, so the declared length ends the
    // outer pattern right after the dot. Three repeats therefore leave three dots and no x or y.
    std::string bytes =
        "\x16\x19"s + static_cast<char>(inner.size() + 1) + inner + "." + "\x03" + "end";
    Write(bytes);
    EXPECT_EQ(Sent(), "...end");
    EXPECT_EQ(ScreenRowText(1, 1, 6), "...end");
}

TEST_F(TerminalEmulationTest, AvatarRepeatPatternWithNothingToRepeat) {
    // First an empty pattern repeated five times, then xy repeated zero times. In both the count
    // byte must still be consumed, or it would reach the caller along with a and b.
    Write(
        "\x16\x19\x00\x05"
        "a\x16\x19\x02xy\x00"
        "b"s);
    EXPECT_EQ(Sent(), "ab");
}

// ---- ANSI ---------------------------------------------------------------------

TEST_F(TerminalEmulationTest, AnsiCursorAndClearCommands) {
    struct Case {
        const char* name;
        std::string bytes;
        int x, y;
    };
    // Moves are relative to column 40, row 12, and one that would leave the screen is ignored, not
    // clamped: up 12 would reach row 0, so the cursor stays. The sum wraps at a byte, so up 255
    // acts as minus one: 12 - 255 + 256 is 13. Left 255 likewise gives 41. An omitted row or
    // column in a goto counts as 1.
    const std::vector<Case> cases = {
        {"goto", "\x1b[5;20H", 20, 5},
        {"goto with f", "\x1b[5;20f", 20, 5},
        {"goto row only", "\x1b[7H", 1, 7},
        {"goto column only", "\x1b[;5H", 5, 1},
        {"home", "\x1b[H", 1, 1},
        {"goto outside is ignored", "\x1b[30;5H", 40, 12},
        {"up", "\x1b[3A", 40, 9},
        {"up without number", "\x1b[A", 40, 11},
        {"up beyond the top", "\x1b[12A", 40, 12},
        {"up 255 is down one", "\x1b[255A", 40, 13},
        {"down", "\x1b[2B", 40, 14},
        {"down past the window", "\x1b[20B", 40, 12},
        {"right", "\x1b[10C", 50, 12},
        {"right past the edge", "\x1b[41C", 40, 12},
        {"left", "\x1b[39D", 1, 12},
        {"left to column 0", "\x1b[40D", 40, 12},
        {"left -1 is right one", "\x1b[255D", 41, 12},
        {"save and restore", "\x1b[s\x1b[H\x1b[u", 40, 12},
        {"restore with nothing saved", "\x1b[u", 40, 12},
        {"unknown finals do nothing", "\x1b[6n\x1b[7h\x1b[0P\x1b[2l", 40, 12},
    };
    for (const Case& c : cases) {
        BothWays(
            c.bytes, [] { Place(40, 12); },
            [&c](const char* how) {
                EXPECT_EQ(X(), c.x) << c.name << ", " << how;
                EXPECT_EQ(Y(), c.y) << c.name << ", " << how;
                // A sequence ignored locally is still passed on unchanged.
                EXPECT_EQ(Show(Sent()), Show(c.bytes)) << c.name;
                // A blank row shows that no byte of a sequence, including an unknown final letter,
                // was drawn as text.
                EXPECT_EQ(ScreenRowText(12), std::string(80, ' ')) << c.name << ", " << how;
            });
    }
}

TEST_F(TerminalEmulationTest, AnsiParameterPastTwoFiftyFiveEndsTheSequence) {
    // The value grows 3, 30, 300 and overflows at the last zero. That digit is swallowed with the
    // rest, but the sequence is over, so the A is drawn and the cursor stays on row 5.
    BothWays(
        "\x1b[300A"s, [] { Place(1, 5); },
        [](const char* how) {
            EXPECT_EQ(ScreenRowText(5, 1, 3), "A  ") << how;
            EXPECT_EQ(Y(), 5) << how;
        });
    // 255 is the highest value accepted, so the first m still ends a sequence; the second m is
    // plain text.
    BothWays(
        "\x1b[255m\x1b[256mx"s, [] {},
        [](const char* how) { EXPECT_EQ(ScreenRowText(1, 1, 3), "mx ") << how; });
}

TEST_F(TerminalEmulationTest, AnsiEraseAndLineCommands) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> rows;  // columns 1-3 of rows 2-5
    };
    // The cursor is at column 2 of row 3. Clearing to the end of the line keeps the C in column 1,
    // whereas inserting and deleting lines affect whole rows whatever the column.
    const std::vector<Case> cases = {
        {"clear screen", "\x1b[2J", {"   ", "   ", "   ", "   "}},
        {"J without 2 does nothing", "\x1b[J\x1b[1J", {"BBB", "CCC", "DDD", "EEE"}},
        {"clear to end of line", "\x1b[K", {"BBB", "C  ", "DDD", "EEE"}},
        {"insert two lines", "\x1b[2L", {"BBB", "   ", "   ", "CCC"}},
        {"insert one line", "\x1b[L", {"BBB", "   ", "CCC", "DDD"}},
        {"delete a line", "\x1b[M", {"BBB", "DDD", "EEE", "FFF"}},
        {"delete two lines", "\x1b[2M", {"BBB", "EEE", "FFF", "GGG"}},
    };
    for (const Case& c : cases) {
        BothWays(
            c.bytes,
            [] {
                FillRows();
                Place(2, 3);
            },
            [&c](const char* how) {
                for (int row = 2; row <= 5; ++row)
                    EXPECT_EQ(ScreenRowText(row, 1, 3), c.rows[row - 2])
                        << c.name << ", " << how << ", row " << row;
            });
    }
}

TEST_F(TerminalEmulationTest, AnsiRenditionTable) {
    struct Case {
        std::string params;
        std::uint8_t start;
        std::uint8_t end;
    };
    // The attribute holds blink in 0x80, background in 0x70, intensity in 0x08 and foreground in
    // 0x07. ANSI and the screen order colours differently, so 31 (red) becomes 4. Parameters apply
    // left to right: 1;33;44 takes 0x07 to 0x0F, 0x0E and then 0x1E. Colour parameters keep the
    // other bits, while 4, 7 and 8 also drop blink and intensity.
    const std::vector<Case> cases = {
        {"", 0x1E, 0x07},
        {"0", 0x9E, 0x07},
        {"1", 0x07, 0x0F},
        {"2", 0x0F, 0x07},
        {"22", 0x1F, 0x17},
        {"4", 0x9F, 0x11},
        {"5", 0x07, 0x87},
        {"7", 0x8F, 0x70},
        {"8", 0x1F, 0x00},
        {"24", 0x9A, 0x17},
        {"27", 0x1E, 0x07},
        {"31", 0x8F, 0x8C},
        {"34", 0x07, 0x01},
        {"37", 0x08, 0x0F},
        {"44", 0x07, 0x17},
        {"40", 0x9E, 0x8E},
        {"1;33;44", 0x07, 0x1E},
        {"0;5;36", 0x1F, 0x83},
        {"3;6;9;38;48;99", 0x07, 0x07},
        {";1", 0x1E, 0x0F},  // a leading ";" leaves parameter 1 at 0: reset, then bold
        {"25", 0x97, 0x1C},  // foreground and intensity from remoteAttr (0x4C here)
    };
    for (const Case& c : cases) {
        Reset();
        SetLocalTextAttr(c.start);
        // For 25 the two attributes must differ to show which supplies what: background 1 comes
        // from the local 0x97, the low four bits C from 0x4C, giving 0x1C.
        console.remoteAttr = c.params == "25" ? 0x4C : c.start;
        Write("\x1b[" + c.params + "m");
        EXPECT_EQ(Attr(), c.end) << "ESC[" << c.params << "m";
        EXPECT_EQ(console.remoteAttr, c.end) << "ESC[" << c.params << "m";
    }
}

TEST_F(TerminalEmulationTest, AnsiKeepsAHundredParameters) {
    // Parameter 100 is bold; parameter 101 (blink) is read and dropped.
    std::string params;
    for (int i = 0; i < 99; ++i) params += "0;";
    params += "1;5;5;5";
    BothWays(
        "\x1b[" + params + "mX", [] {},
        [](const char* how) {
            // The zeros reset to 0x07 and bold adds 0x08. If a later 5 were kept, blink would make
            // this 0x8F.
            EXPECT_EQ(Attr(), 0x0F) << how;
            EXPECT_EQ(ScreenRowText(1, 1, 2), "X ") << how;
            EXPECT_EQ(ScreenAttrAt(1, 1), 0x0F) << how;
        });
    std::string many = "\x1b[";
    // Far more parameters than are kept must still be read to the final m, or digits would spill
    // onto the screen before Y.
    for (int i = 0; i < 300; ++i) many += "255;";
    BothWays(
        many + "1mY", [] {},
        [](const char* how) { EXPECT_EQ(ScreenRowText(1, 1, 2), "Y ") << how; });
}

TEST_F(TerminalEmulationTest, AnsiTextIsWrittenWithTheAttribute) {
    BothWays(
        "\x1b[1;31mred\x1b[0m plain"s, [] {},
        [](const char* how) {
            EXPECT_EQ(ScreenRowText(1, 1, 10), "red plain ") << how;
            EXPECT_EQ(ScreenAttrAt(1, 1), 0x0C) << how;
            // Column 5 is the p of plain, written after the reset, so the bold red of column 1
            // must not carry over.
            EXPECT_EQ(ScreenAttrAt(5, 1), 0x07) << how;
        });
}

}  // namespace
}  // namespace pipelinetest
