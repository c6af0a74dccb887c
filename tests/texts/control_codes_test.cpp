#include "texts/control_codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/terminal/screen.h"
#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/session.h"
#include "texts/control_codes_support.h"
#include "texts/prompt_texts.h"
#include "texts/text_files.h"
#include "util/byte_image.h"

namespace {

using codestest::ControlCodesTest;
using codestest::effectLog;
using Calls = std::vector<std::string>;

// Fills the session with values that mostly differ from one another, so that a code reading the
// wrong field shows it. The expected texts in the two information tests depend on these numbers.
void SetCaller() {
    using namespace exitinfo;
    auto& x = session.exitInfo;
    Set(x, userName, "John Doe");
    Set(x, userLocation, "Amsterdam");
    Set(x, userDataPhone, "020-1234567");
    Set(x, userVoicePhone, "020-7654321");
    Set(x, userLastTime, "21:30");
    Set(x, userHandle, "Johnny");
    Set(x, userAddress1, "Damrak 1");
    Set(x, userAddress2, "1012 LG");
    Set(x, userAddress3, "NL");
    Set(x, userComment, "Nice guy");
    Set(x, userDefaultProtocol, static_cast<std::uint8_t>('Z'));
    Set(x, userSecurity, 100);
    // A negative credit is shown as 0.
    Set(x, userCredit, -5);
    Set(x, userMsgsPosted, 12);
    Set(x, userLastRead, 4711);
    Set(x, userCalls, 321);
    // The counts give the ratios 17 / (3 + 1) = 4 for files and 1000 / (99 + 1) = 10 for
    // kilobytes.
    Set(x, userUploads, 3);
    Set(x, userDownloads, 17);
    Set(x, userUploadsK, 99);
    Set(x, userDownloadsK, 1000);
    Set(x, userElapsed, 25);
    Set(x, userScreenLength, 24);
    Set(x, downloadLimit, 2048);
    Set(x, userFileGroup, 2);
    Set(x, userMsgGroup, 1);
    // Flags are shown lowest bit first: 5 has bits 0 and 2 and gives "X-X-----", while 0x80 below
    // gives "-------X".
    Set(x, userFlagsA, 5);
    Set(x, userFlagsD, 0x80);
    // Dates are stored month first; the caller's format 1 shows this one as "21-12-26 ", day first
    // and filled to nine columns.
    Set(x, userLastDate, "12-21-26");
    Set(x, userFirstDate, "01-05-97");
    // There is no month 13, so this date comes out as "Invalid  ".
    Set(x, userBirthDate, "13-01-99");
    Set(x, userDateFormat, 1);
    Set(x, userAttribute, 0x08 | 0x40);  // ANSI, bit 6
    Set(x, userAttribute2, 0x01 | 0x80);
    Set(x, userSex, 2);
    Set(x, lastCaller, "Jane Roe");
    // Does not fit in 16 bits: a count cut to a word would show as 57920.
    Set(x, systemTotalCalls, 123456);
    Set(x, userMsgArea, 7);
    Set(x, userFileArea, 8);
    Set(x, numberOfPages, 2);
    Set(x, timeLimit, 45);
    Set(x, baudRate, 2400);
    Set(x, eventStartTime, "04:00");
    Set(session.languageEntry, languagera::name, "English");
    // Shown with two digits, as "03".
    session.nodeNumber = 3;
}

struct ValueCase {
    std::string input;
    std::string want;
};

// --- Ctrl-F and Ctrl-K ---------------------------------------------------------------

TEST_F(ControlCodesTest, TextWithoutCodesPassesOneCharacterAtATime) {
    // The escape sequence and the bytes above 0x7F are plain text here; each must come back at
    // once and not be held.
    std::string text = "Hello, world!\r\n\x1b[0m\xC4\xFF~";
    for (char ch : text) EXPECT_EQ(ExpandControlChar(ch), std::string(1, ch));
}

TEST_F(ControlCodesTest, CallerInformationCodes) {
    SetCaller();
    // Every dot between the control character and the code letter adds one column of width.
    // Literals are split before letters and digits that are also hex digits: "\x06A" would be the
    // one character 0x6A, a "j".
    const std::vector<ValueCase> cases = {
        {"\x06"
         "A",
         "John Doe"},
        {"\x06"
         "a",
         "John Doe"},           // code letters in either case
        {"\x06....A", "John"},  // cut to the width
        {"\x06..........A", "John Doe  "},
        {"\x06.....O", "  100"},  // numbers right-aligned
        {"\x06.....B", "Amste"},
        {"\x06"
         "B",
         "Amsterdam"},
        {"\x06"
         "C",
         "Unknown"},
        {"\x06"
         "D",
         "020-1234567"},
        {"\x06"
         "E",
         "020-7654321"},
        {"\x06"
         "G",
         "21:30"},
        {"\x06"
         "W",
         "John"},
        {"\x06"
         "3",
         "Johnny"},
        {"\x06$\x06%\x06&", "Damrak 11012 LGNL"},
        {"\x06!", "Z"},
        {"\x06>", "Nobody"},  // no forwarding: PromptText 489
        {"\x06\\", "English"},
        {"\x06]", "Nice guy"},
        {"\x06L", "0"},  // negative credit
        {"\x06M\x06N\x06P", "124711321"},
        {"\x06Q/\x06R/\x06S/\x06T", "3/99/17/1000"},
        {"\x06U \x06V \x06[", "25 24 2048"},
        {"\x06* \x06+", "2 1"},
        {"\x06?", "4"},       // 17 / (3 + 1)
        {"\x06@", "10"},      // 1000 / (99 + 1)
        {"\x06...?", "  4"},  // right-aligned
        {"\x06H", "X-X-----"},
        {"\x06I", "--------"},
        {"\x06K", "-------X"},
        {"\x06"
         "F",
         "21-12-26 "},  // the caller's format 1
        {"\x06"
         "4",
         "05-01-97 "},
        {"\x06"
         "5",
         "Invalid  "},
        {"\x06X\x06Y\x06Z", "ON OFFOFF"},
        {"\x06"
         "0\x06"
         "1",
         "ON OFF"},
        {"\x06"
         "2\x06"
         "8\x06;\x06(",
         "ON OFFOFFON "},
        {"\x06=", "OFF"},
        {"\x06<", "DD-MM-YY"},  // 476 + format 1
        {"\x06'", "Female"},    // 651 + 2
        {"\x06~", ""},          // in neither table: swallowed
        {"\x06...~", "   "},    // a width still gives its spaces
        {"\x06...\x06"
         "A",
         "   A"},  // a second Ctrl-F is the code: in neither table
    };
    for (const auto& c : cases) {
        // Drops a code the case before may have left open, which would otherwise swallow the start
        // of this input.
        controlCodes = {};
        // The failure message leaves out the leading control character, which could upset the
        // terminal it is printed on.
        EXPECT_EQ(Feed(c.input), c.want) << "input " << c.input.substr(1);
    }
}

TEST_F(ControlCodesTest, ForwardingNameAndEmptyProtocol) {
    // A name here replaces "Nobody" and also turns the forwarding switch, Ctrl-F =, to ON.
    Set(session.exitInfo, exitinfo::userForwardTo, "Sysop");
    Set(session.exitInfo, exitinfo::userDefaultProtocol, static_cast<std::uint8_t>(0));
    // The bars stand outside any code and pass as text. An empty protocol gives nothing by itself
    // and two spaces when a width of 2 is asked for.
    EXPECT_EQ(Feed("\x06>|\x06=|\x06!|\x06..!"), "Sysop|ON ||  ");
}

// A damaged record with an upload count of -1 must not divide by zero.
TEST_F(ControlCodesTest, RatioOfDamagedCountsIsZero) {
    // The divisor is uploads + 1, here 0, and the ratio is then 0.
    Set(session.exitInfo, exitinfo::userUploads, -1);
    Set(session.exitInfo, exitinfo::userDownloads, 50);
    Set(session.exitInfo, exitinfo::userUploadsK, -2);
    // With -2 + 1 = -1 as divisor the quotient would be 2147483648, one more than 32 signed bits
    // hold, so the largest value is shown.
    Set(session.exitInfo, exitinfo::userDownloadsK, INT32_MIN);
    EXPECT_EQ(Feed("\x06?"), "0");
    EXPECT_EQ(Feed("\x06@"), "2147483647");
}

TEST_F(ControlCodesTest, SystemInformationCodes) {
    SetCaller();
    // Day names, time and date come from the fixed clock, Friday 2 March 2001, 09:05:03; the date
    // follows the caller's day-first format.
    const std::vector<ValueCase> cases = {
        {"\x0bW", "03"},
        {"\x0b....W", "  03"},
        {"\x0b"
         "1 \x0b"
         "2",
         "7 8"},
        {"\x0b"
         "A",
         "123456"},
        {"\x0b"
         "B",
         "Jane Roe"},
        {"\x0b...B", "Jan"},
        {"\x0b"
         "F",
         "2"},
        {"\x0bM \x0bO \x0bR", "25 45 2400"},
        {"\x0bN\x0bP", "0000"},
        {"\x0bG", "Friday"},
        {"\x0bS", "Fri"},
        {"\x0b"
         "I",
         "09:05"},
        {"\x0bJ", "02-03-01 "},
        {"\x0bV", "04:00"},
        {"\x0b......V", "04:00 "},
        {"\x0bZ", ""},
    };
    for (const auto& c : cases) {
        controlCodes = {};
        EXPECT_EQ(Feed(c.input), c.want) << "input " << c.input.substr(1);
    }
}

// The code takes exactly three characters as the text number, so a bar after "117" is ordinary
// text.
TEST_F(ControlCodesTest, LanguageTextCode) {
    EXPECT_EQ(Feed("\x0b]068"), PromptText(68));
    // Pins the wording as well, since the comparison above would also hold if both sides were
    // empty.
    EXPECT_EQ(Feed("\x0b]068"), "YN= Continue? [Yes/no/=]");
    EXPECT_EQ(Feed("\x0b]117|"), "ON |");
    EXPECT_EQ(Feed("\x0b]0x1"), "");  // not a number: text 0, which is empty
    // The width gives its spaces as soon as "]" is read and does not cut the text that follows.
    EXPECT_EQ(Feed("\x0b..]068"), "  YN= Continue? [Yes/no/=]");
}

// The attribute is two hex digits in either case, high digit first; whatever comes third is text
// again.
TEST_F(ControlCodesTest, ColourCodeSetsTheTextAttribute) {
    EXPECT_EQ(Feed("\x0b[1e"), "");
    EXPECT_EQ(platform::localScreen.textAttr, 0x1E);
    EXPECT_EQ(Feed("\x0b[C7x"), "x");
    EXPECT_EQ(platform::localScreen.textAttr, 0xC7);
    // Both characters are still used up, so nothing of the bad number reaches the caller.
    EXPECT_EQ(Feed("\x0b[zz"), "");  // no hex digits: 0
    EXPECT_EQ(platform::localScreen.textAttr, 0x00);
}

TEST_F(ControlCodesTest, ClearToEndOfLineCode) {
    FillScreen('#');
    // Clearing runs from the cursor's own column to the edge: columns 70 to 80 go blank, 69 keeps
    // its "#".
    platform::ScreenGotoXY(70, 2);
    EXPECT_EQ(Feed("\x0b\\"), "");
    EXPECT_EQ(ScreenRowText(2, 69, 80), "#           ");
    EXPECT_EQ(Feed("\x0b..\\"), "  ");
}

TEST_F(ControlCodesTest, DisplayFileCode) {
    EXPECT_EQ(Feed("\x0b!NEWS|after"), "after");
    // Outside a display the stop keys are "sS" and paging is 1.
    EXPECT_EQ(effectLog.calls, Calls{"show NEWS [sS] 1"});

    // From inside a display: no stop keys, the running display's paging.
    effectLog = {};
    // Stands in for a display that is under way with paging off.
    displayRunning = true;
    runningDisplayPaging = 0;
    Feed("\x0b!bulletin\\one.asc|");
    // Must be off again for the last part, which expects the stop keys and a paging of 1 although
    // runningDisplayPaging is still 0.
    displayRunning = false;
    EXPECT_EQ(effectLog.calls, Calls{"show bulletin\\one.asc [] 0"});

    // A code that only starts a further code gives the width in spaces.
    effectLog = {};
    EXPECT_EQ(Feed("\x0b...!X|"), "   ");
    EXPECT_EQ(effectLog.calls, Calls{"show X [sS] 1"});
}

TEST_F(ControlCodesTest, DisplayNameIsCutAt80Characters) {
    // The 20 characters over the limit are dropped, and the bar still ends the name.
    Feed("\x0b!" + std::string(100, 'N') + "|");
    // Stops the test here if no call was logged, since the next line reads the first entry.
    ASSERT_EQ(effectLog.calls.size(), 1u);
    EXPECT_EQ(effectLog.calls[0], "show " + std::string(80, 'N') + " [sS] 1");
}

// A file that shows itself through the code would recurse without end.
TEST_F(ControlCodesTest, SelfShowingFileStopsAtAFixedDepth) {
    // The double feeds this text back while it is "showing", so each shown file asks for itself
    // again.
    effectLog.reenterWith = "\x0b!LOOP|";
    Feed("\x0b!LOOP|");
    // The outer display and seven nested ones; the code in the eighth shows nothing more.
    EXPECT_EQ(effectLog.calls.size(), 8u);
    EXPECT_EQ(effectLog.showDepth, 0);
    // After unwinding the code works again.
    effectLog = {};
    // The log was replaced as a whole, which also emptied reenterWith, so this display does not
    // nest.
    Feed("\x0b!NEWS|");
    EXPECT_EQ(effectLog.calls, Calls{"show NEWS [sS] 1"});
}

TEST_F(ControlCodesTest, HangUpCodeLowersDtrUnlessLocal) {
    session.localMode = true;
    // In local mode the code is swallowed without touching the line.
    EXPECT_EQ(Feed("\x0bX"), "");
    EXPECT_TRUE(effectLog.calls.empty());
    session.localMode = false;
    // The lower-case letter works too, and a width gives its spaces even though the code has no
    // value to show.
    EXPECT_EQ(Feed("\x0b..x"), "  ");
    EXPECT_EQ(effectLog.calls, Calls{"dtr off"});
}

// --- Single control characters -------------------------------------------------------

TEST_F(ControlCodesTest, SingleControlCharacters) {
    EXPECT_EQ(Feed("a\x01"
                   "b"),
              "ab");
    EXPECT_EQ(Feed("\x07"), "");
    EXPECT_EQ(Feed("\x17"), "");
    EXPECT_EQ(Feed("\x1a"), "");
    // Ctrl-A asks for one key, Enter (13), and the key it gets is not shown. The bell goes out as
    // byte 7. The last two codes together add a single wait of 1000 ms. The extra parentheses keep
    // the macro from splitting the list at its commas.
    EXPECT_EQ(effectLog.calls, (Calls{"key 1:13", "byte 7", "wait 1000"}));
    EXPECT_EQ(platform::localScreen.curX, 1);  // the bell does not reach the local screen
}

TEST_F(ControlCodesTest, FormFeedClearsTheScreen) {
    // A filled screen makes the clearing visible, as an empty one would pass without it.
    FillScreen('#');
    platform::localScreen.textAttr = 0x1F;
    platform::ScreenGotoXY(10, 10);
    EXPECT_EQ(Feed("\x0c"), "");
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
    EXPECT_EQ(platform::localScreen.curX, 1);
    EXPECT_EQ(platform::localScreen.curY, 1);
}

TEST_F(ControlCodesTest, RunProgramCodeNeedsTheConfigSwitch) {
    // With the switch off only the Ctrl-X itself disappears; the command and its bar are shown as
    // text.
    Set(session.configRa, configra::runCommandSwitch, 0);
    EXPECT_EQ(Feed("\x18"
                   "cmd /c x|"),
              "cmd /c x|");
    EXPECT_TRUE(effectLog.calls.empty());

    Set(session.configRa, configra::runCommandSwitch, 1);
    FillScreen('#');
    platform::ScreenGotoXY(5, 7);
    // The bar ends the command and "ok" is text again. "*N" reaches the double unchanged.
    EXPECT_EQ(Feed("\x18"
                   "door.exe *N|ok"),
              "ok");
    // The local screen is clear while it runs and back as it was afterwards
    // (rows 24 and 25 belong to the status line, which the restore redraws).
    EXPECT_EQ(effectLog.calls, Calls{"run door.exe *N /      "});
    EXPECT_EQ(ScreenRowText(1), std::string(80, '#'));
    EXPECT_EQ(ScreenRowText(23), std::string(80, '#'));
    // The cursor is put back along with the cells.
    EXPECT_EQ(platform::localScreen.curX, 5);
    EXPECT_EQ(platform::localScreen.curY, 7);
}

TEST_F(ControlCodesTest, RunProgramCommandIsCutAt80Characters) {
    Set(session.configRa, configra::runCommandSwitch, 1);
    Feed("\x18" + std::string(90, 'c') + "|");
    ASSERT_EQ(effectLog.calls.size(), 1u);
    // Ten of the 90 characters are dropped. The spaces at the end are the cleared screen cells the
    // double records.
    EXPECT_EQ(effectLog.calls[0], "run " + std::string(80, 'c') + " /      ");
}

// --- Backquote codes ------------------------------------------------------------------

TEST_F(ControlCodesTest, BackquoteCodesWrittenOutOrSwallowed) {
    // A doubled backquote gives one. A sequence that turns out not to be a code is written out
    // whole, together with the character that ended it, while a complete code gives no text of its
    // own.
    const std::vector<ValueCase> cases = {
        {"``", "`"},
        {"````", "``"},
        {"`Q", "`Q"},
        {"`q", "`q"},
        {"`:", "`:"},
        {"`5x", "`5x"},
        {"`AX", "`AX"},    // X is no argument character
        {"`A1Q", "`A1Q"},  // Q is not accepted at all
        {"`a14z", "`a14z"},
        {"`G1,2K", "`G1,2K"},
        {"`A14\r\n", "`A14\r\n"},  // a line end ends the code too
        {"`C:", ""},
        {"`c:Hi", "Hi"},
        {"x`", "x"},  // unfinished: stays pending
    };
    for (const auto& c : cases) {
        controlCodes = {};
        EXPECT_EQ(Feed(c.input), c.want) << "input " << c.input;
    }
}

TEST_F(ControlCodesTest, AttributeCodes) {
    struct Case {
        std::string input;
        bool ansi, avatar;
        std::uint8_t start, want;
    };
    // Palette codes look their number up here. 261 also finds entry 5, as only its low 8 bits
    // count: 261 - 256 = 5.
    ColourPalette[5] = 0x4F;
    // "$" starts a hex number. F replaces the low half of the attribute (0x17 becomes 0x1E) and B
    // the high half (0x1E becomes 0x2E). H sets bit 3 and L clears it, so 0x1F becomes 0x17.
    const std::vector<Case> cases = {
        {"`A14:", true, false, 7, 14},
        {"`a$1F:", true, false, 7, 0x1F},
        {"`A:", true, false, 7, 0},      // no number reads as 0
        {"`A270:", true, false, 7, 14},  // low 8 bits
        {"`A14:", false, true, 7, 14},
        {"`A14:", false, false, 7, 7},  // plain caller: unchanged
        {"`P5:", true, false, 7, 0x4F},
        {"`P261:", true, false, 7, 0x4F},
        {"`F14:", true, false, 0x17, 0x1E},
        {"`B2:", true, false, 0x1E, 0x2E},
        {"`H:", true, false, 0x07, 0x0F},
        {"`L:", true, false, 0x1F, 0x17},
    };
    for (const auto& c : cases) {
        controlCodes = {};
        // Either ANSI or AVATAR is enough for colour; with both off the attribute must stay as it
        // was.
        session.ansiEnabled = c.ansi;
        session.avatarEnabled = c.avatar;
        platform::localScreen.textAttr = c.start;
        EXPECT_EQ(Feed(c.input), "") << c.input;
        EXPECT_EQ(platform::localScreen.textAttr, c.want) << c.input;
    }
}

// A number with a sign moves from the current position, one without a sign is a position. From
// column 10, row 8, "`G-30,+1:" leads to column -20, which becomes 1, and row 9.
TEST_F(ControlCodesTest, CursorCodes) {
    struct Case {
        std::string input;
        int wantX, wantY;
    };
    // Each case starts at column 10, row 8.
    const std::vector<Case> cases = {
        {"`X+5:", 15, 8},    {"`x-3:", 7, 8},     {"`X-20:", 1, 8},  // below 1 becomes 1
        {"`X30:", 30, 8},    {"`X$10:", 16, 8},   {"`Y+2:", 10, 10},
        {"`Y-9:", 10, 1},    {"`Y20:", 10, 20},   {"`G10,5:", 10, 5},
        {"`G+3,-2:", 13, 6}, {"`G-30,+1:", 1, 9}, {"`G10:", 10, 8},  // no comma: no effect
        {"`G:", 10, 8},
    };
    for (const auto& c : cases) {
        controlCodes = {};
        // Puts the cursor back so that the moves of one case do not add to the next.
        platform::ScreenGotoXY(10, 8);
        EXPECT_EQ(Feed(c.input), "") << c.input;
        EXPECT_EQ(platform::localScreen.curX, c.wantX) << c.input;
        EXPECT_EQ(platform::localScreen.curY, c.wantY) << c.input;
    }
}

TEST_F(ControlCodesTest, RepeatCharacterCode) {
    // Without AVATAR the repeated characters are written out one by one and can be counted.
    session.avatarEnabled = false;
    EXPECT_EQ(Feed("`D196,20:"), "");
    EXPECT_EQ(Written(), std::string(20, '\xC4'));
    EXPECT_EQ(Feed("`D196:`D:`D65,0:"), "");  // no comma, or a count of 0: nothing
    EXPECT_EQ(Written(), std::string(20, '\xC4'));
    // $41 is 65, an "A", and $103 is 259, whose low 8 bits are 3: three more characters.
    EXPECT_EQ(Feed("`d$41,$103:"), "");  // low 8 bits of the count
    EXPECT_EQ(Written(), std::string(20, '\xC4') + "AAA");
}

TEST_F(ControlCodesTest, ScreenAndLineClearCodes) {
    FillScreen('#');
    // From column 76 the line code blanks five cells and leaves column 75; the screen code below
    // then takes the rest.
    platform::ScreenGotoXY(76, 3);
    EXPECT_EQ(Feed("`E:"), "");
    EXPECT_EQ(ScreenRowText(3, 75, 80), "#     ");
    EXPECT_EQ(Feed("`s:"), "");
    EXPECT_EQ(ScreenRowText(3), std::string(80, ' '));
}

// Kept outside the fixture because RecordHook is a plain function and has no test object to write
// to.
std::vector<std::string> hookTexts;
void RecordHook(const std::string& text) {
    hookTexts.push_back(text);
}

TEST_F(ControlCodesTest, UserCodeGoesToTheHook) {
    // Without a hook the code is still swallowed and not written out.
    EXPECT_EQ(Feed("`U12,AB:"), "");  // no hook: nothing
    hookTexts.clear();
    BackquoteUserHook = RecordHook;
    EXPECT_EQ(Feed("`U12,AB:`u:"), "");
    // The hook gets what stands between the letter and the colon, which may be empty.
    EXPECT_EQ(hookTexts, (std::vector<std::string>{"12,AB", ""}));
}

// The code holds ten characters; a colon still finishes a longer one, and a
// character that ends it is never lost.
TEST_F(ControlCodesTest, OverlongBackquoteCode) {
    // The backquote, the letter and eight digits fill the ten places, so the 9 is dropped.
    // 12345678 is 0xBC614E, and its low byte gives attribute 0x4E.
    EXPECT_EQ(Feed("`A123456789:"), "");
    EXPECT_EQ(platform::localScreen.textAttr, 12345678 & 0xFF);
    // Exactly ten characters are held, so all of them come back, followed by the "X" that ended
    // the code.
    EXPECT_EQ(Feed("`A12345678X"), "`A12345678X");
    // Only the digits beyond the tenth place are lost; the "Q" is kept.
    EXPECT_EQ(Feed("`A123456789999Q"), "`A12345678Q");
    EXPECT_TRUE(controlCodes.pendingBackquote.empty());
}

// --- State across calls and options ------------------------------------------------------

TEST_F(ControlCodesTest, CodesSplitAcrossWritesCompleteLater) {
    session.nodeNumber = 12;
    EXPECT_EQ(Feed("abc\x0b"), "abc");
    // The code letter is still to come, and the dots of the next write are counted into
    // fieldWidth.
    EXPECT_TRUE(controlCodes.systemInfoPending);
    EXPECT_EQ(Feed("..."), "");
    EXPECT_EQ(controlCodes.fieldWidth, 3);
    // The width of 3 right-aligns node 12 as " 12"; the "!" after the code is plain text.
    EXPECT_EQ(Feed("W!"), " 12!");

    EXPECT_EQ(Feed("`G2"), "");
    EXPECT_EQ(controlCodes.pendingBackquote, "`G2");
    EXPECT_EQ(Feed(","), "");
    EXPECT_EQ(Feed("3:"), "");
    EXPECT_EQ(platform::localScreen.curX, 2);
    EXPECT_EQ(platform::localScreen.curY, 3);

    EXPECT_EQ(Feed("\x0b!NE"), "");
    // The pending text has an "x" in front of the characters collected so far. The display is
    // still asked for NEWS without it.
    EXPECT_EQ(controlCodes.pendingDisplayName, "xNE");
    EXPECT_EQ(Feed("WS|"), "");
    EXPECT_EQ(effectLog.calls, Calls{"show NEWS [sS] 1"});

    EXPECT_EQ(Feed("\x0b[1"), "");
    // The colour code holds its first digit in the same way until the second arrives.
    EXPECT_EQ(controlCodes.pendingColour, "x1");
    EXPECT_EQ(Feed("e"), "");
    EXPECT_EQ(platform::localScreen.textAttr, 0x1E);
}

// Backquotes come first: a backquote code inside a pending Ctrl-K code is
// carried out and the Ctrl-K code continues after it.
TEST_F(ControlCodesTest, BackquoteCodeInsidePendingCode) {
    session.nodeNumber = 4;
    // The attribute code returns nothing and leaves the waiting Ctrl-K alone, so the "W" after it
    // still gives the node number.
    EXPECT_EQ(Feed("\x0b`A14:W"), "04");
    EXPECT_EQ(platform::localScreen.textAttr, 14);
}

TEST_F(ControlCodesTest, ControlCodesOff) {
    ControlCodes = false;
    FillScreen('#');
    // Every control character comes back unchanged and none acts: the screen stays filled and the
    // log empty.
    EXPECT_EQ(Feed("\x0c\x06"
                   "A\x0bW\x18\x01"),
              "\x0c\x06"
              "A\x0bW\x18\x01");
    EXPECT_EQ(ScreenRowText(1, 1, 3), "###");
    EXPECT_TRUE(effectLog.calls.empty());
    // Backquote codes still work.
    EXPECT_EQ(Feed("`A14:``"), "`");
    EXPECT_EQ(platform::localScreen.textAttr, 14);
}

TEST_F(ControlCodesTest, BackquoteCodesOff) {
    BackquoteCodes = false;
    EXPECT_EQ(Feed("`A14:``"), "`A14:``");
    // The attribute keeps its starting value of 7, so the code was shown and not carried out as
    // well.
    EXPECT_EQ(platform::localScreen.textAttr, 7);
    // The two switches are independent: Ctrl-K codes still work, here with the fresh session's
    // node number.
    EXPECT_EQ(Feed("\x0bW"), "01");
}

}  // namespace
