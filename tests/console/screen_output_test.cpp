// What the caller receives for each console operation, and what the local
// screen shows after it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "platform/files/files.h"
#include "support/bbs_files.h"

namespace pipelinetest {
namespace {

using namespace std::string_literals;

class ScreenOutputTest : public PipelineTest {};

// ---- Cursor placement -------------------------------------------------------

struct GotoCase {
    // Added to each check in the loop as the failure text, since one test runs the whole table and
    // a line number alone would not say which case failed.
    const char* name;
    Caller caller;
    int fromX, fromY;
    int toX, toY;
    // Below 10 the loop narrows the local window to rows 1 to 23, leaving row 24 out of reach.
    // With 10 the narrowing is skipped, so the same goto to row 24 gives ESC[23;5H on page 1 and
    // ESC[24;5H on page 10.
    std::uint8_t statusPage;
    std::string sent;
    // Where the local cursor must stop, which need not be the target: 90,30 ends at 80,25, and a
    // plain caller asked to go from row 10 up to row 5 stays on row 10 and only moves left.
    int endX, endY;
};

// The expected bytes follow from comparing lengths. From 10,5 to 15,5 the relative ESC[5C takes
// four bytes and the full ESC[5;15H seven, so the relative one is sent. From column 50 to column
// 1, ESC[49D takes five bytes and ESC[5H four, so the absolute form wins. A coordinate of 1 is
// left out, which gives ESC[;5H for row 1 and ESC[H for home. The AVATAR goto puts the row before
// the column: 20,7 becomes 0x07 0x14.
TEST_F(ScreenOutputTest, GotoSendsTheShortestMoveForEachTerminal) {
    const std::vector<GotoCase> cases = {
        {"where it is, ANSI", Caller::Ansi, 10, 5, 10, 5, 10, "", 10, 5},
        {"where it is, AVATAR", Caller::Avatar, 10, 5, 10, 5, 10, "", 10, 5},
        {"where it is, plain", Caller::Plain, 10, 5, 10, 5, 10, "", 10, 5},
        {"two rows down", Caller::Ansi, 10, 5, 10, 7, 10, "\x1b[2B", 10, 7},
        {"two rows up", Caller::Ansi, 10, 5, 10, 3, 10, "\x1b[2A", 10, 3},
        {"home", Caller::Ansi, 40, 12, 1, 1, 10, "\x1b[H", 1, 1},
        {"row 1", Caller::Ansi, 40, 12, 5, 1, 10, "\x1b[;5H", 5, 1},
        {"column 1", Caller::Ansi, 40, 12, 1, 20, 10, "\x1b[20H", 1, 20},
        {"full form", Caller::Ansi, 40, 12, 30, 20, 10, "\x1b[20;30H", 30, 20},
        {"right", Caller::Ansi, 10, 5, 15, 5, 10, "\x1b[5C", 15, 5},
        {"left", Caller::Ansi, 10, 5, 3, 5, 10, "\x1b[7D", 3, 5},
        // ESC[4H and ESC[1A are equally long: the earlier candidate wins.
        {"tie goes to the earlier form", Caller::Ansi, 1, 5, 1, 4, 10, "\x1b[4H", 1, 4},
        {"column 1 beats a long left move", Caller::Ansi, 50, 5, 1, 5, 10, "\x1b[5H", 1, 5},
        {"row 24 under the status line", Caller::Ansi, 1, 1, 5, 24, 1, "\x1b[23;5H", 5, 23},
        {"row 24 without status line", Caller::Ansi, 1, 1, 5, 24, 10, "\x1b[24;5H", 5, 24},
        {"beyond the screen", Caller::Ansi, 1, 1, 90, 30, 10, "\x1b[25;80H", 80, 25},
        {"column 0 is column 1", Caller::Ansi, 5, 5, 0, 7, 10, "\x1b[7H", 1, 7},
        {"AVATAR right", Caller::Avatar, 10, 5, 11, 5, 10, "\x16\x06", 11, 5},
        {"AVATAR left", Caller::Avatar, 10, 5, 9, 5, 10, "\x16\x05", 9, 5},
        {"AVATAR down", Caller::Avatar, 10, 5, 10, 6, 10, "\x16\x04", 10, 6},
        {"AVATAR up", Caller::Avatar, 10, 6, 10, 5, 10, "\x16\x03", 10, 5},
        {"AVATAR goto", Caller::Avatar, 10, 5, 20, 7, 10, "\x16\x08\x07\x14", 20, 7},
        {"AVATAR row clamp", Caller::Avatar, 1, 1, 3, 25, 2, "\x16\x08\x17\x03", 3, 23},
        {"plain down and left", Caller::Plain, 30, 10, 10, 12, 10, "\r\n\r\n" + std::string(9, ' '),
         10, 12},
        {"plain left", Caller::Plain, 30, 10, 25, 10, 10, std::string(5, '\b'), 25, 10},
        {"plain cannot go up", Caller::Plain, 30, 10, 10, 5, 10, std::string(20, '\b'), 10, 10},
    };
    for (const GotoCase& c : cases) {
        Reset();
        SetCaller(c.caller);
        Set(session.exitInfo, exitinfo::statusLinePage, c.statusPage);
        // The window stands in for the space a status line takes. It has to be in place before the
        // goto, because the row limit shows both in the bytes sent and in the final cursor row.
        if (c.statusPage < 10) platform::ScreenWindow(1, 1, 80, 23);
        Place(c.fromX, c.fromY);
        // The console call takes byte coordinates while the table holds ints. The largest value
        // used is 90, so the casts lose nothing, and clamping to the screen is left to the call
        // itself.
        ConsoleGotoXY(static_cast<std::uint8_t>(c.toX), static_cast<std::uint8_t>(c.toY));
        EXPECT_EQ(Show(Sent()), Show(c.sent)) << c.name;
        EXPECT_EQ(X(), c.endX) << c.name;
        EXPECT_EQ(Y(), c.endY) << c.name;
    }
}

// Two separate conditions keep a move off the line: the door not yet active, and remote output
// switched off. The local cursor follows the request in both.
TEST_F(ScreenOutputTest, GotoBeforeStartUpMovesOnlyTheLocalCursor) {
    session.doorActive = false;
    ConsoleGotoXY(20, 10);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(X(), 20);
    EXPECT_EQ(Y(), 10);

    // Turned on again so that the silence in this half can only come from remoteOutputOff.
    session.doorActive = true;
    session.remoteOutputOff = true;
    ConsoleGotoXY(5, 3);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(X(), 5);
}

TEST_F(ScreenOutputTest, AvatarMovesEndInsertMode) {
    SetCaller(Caller::Avatar);
    // Set by hand so that the goto is the only step here that can clear it. If the flag outlived
    // the move, the console's record of the terminal's mode would be wrong for later output.
    console.avatarInsertMode = true;
    ConsoleGotoXY(7, 7);
    EXPECT_FALSE(console.avatarInsertMode);
}

// ---- Colours ------------------------------------------------------------------

struct AttributeCase {
    Caller caller;
    // The attribute the caller's terminal is taken to have before the call. Like local it is a PC
    // attribute byte: bits 0 to 2 foreground, bit 3 bright, bits 4 to 6 background, bit 7 blink.
    std::uint8_t remote;
    std::uint8_t local;
    std::string sent;
};

// For ANSI, going from 0x07 to 0x1E adds bright, yellow and blue background, hence 1;33;44. Taking
// bright or blink away needs a reset to 0x07 first, after which only what differs from 0x07 is
// named: 0x1F to 0x17 gives 0;44, with no 37. AVATAR sends the attribute byte without its blink
// bit and adds 0x16 0x02 for blink, so 0x9E to 0x1E resends the byte to end blinking.
TEST_F(ScreenOutputTest, SendAttributeNamesOnlyWhatChanged) {
    const std::vector<AttributeCase> cases = {
        {Caller::Ansi, 0x07, 0x07, ""},
        {Caller::Ansi, 0x07, 0x1E, "\x1b[1;33;44m"},
        {Caller::Ansi, 0x1E, 0x07, "\x1b[0m"},
        {Caller::Ansi, 0x07, 0x87, "\x1b[5m"},
        {Caller::Ansi, 0x87, 0x07, "\x1b[0m"},
        {Caller::Ansi, 0x07, 0x0F, "\x1b[1m"},
        {Caller::Ansi, 0x1F, 0x17, "\x1b[0;44m"},
        {Caller::Ansi, 0x9E, 0x1E, "\x1b[0;1;33;44m"},
        {Caller::Ansi, 0x07, 0x01, "\x1b[34m"},
        {Caller::Ansi, 0x07, 0x70, "\x1b[30;47m"},
        {Caller::Ansi, 0x0E, 0x8E, "\x1b[5m"},
        {Caller::Avatar, 0x1E, 0x1E, ""},
        {Caller::Avatar, 0x1E, 0x9E, "\x16\x02"},
        {Caller::Avatar, 0x07, 0x1E, "\x16\x01\x1e"},
        {Caller::Avatar, 0x07, 0x9E, "\x16\x01\x1e\x16\x02"},
        {Caller::Avatar, 0x9E, 0x1E, "\x16\x01\x1e"},
        {Caller::Plain, 0x07, 0x1E, ""},
    };
    for (const AttributeCase& c : cases) {
        Reset();
        SetCaller(c.caller);
        // Remote and local are set directly, with no colour operation in between, so that
        // SendAttribute alone accounts for the bytes captured.
        console.remoteAttr = c.remote;
        SetLocalTextAttr(c.local);
        SendAttribute();
        std::string what = Show(std::string(1, static_cast<char>(c.remote))) + " to " +
                           Show(std::string(1, static_cast<char>(c.local)));
        EXPECT_EQ(Show(Sent()), Show(c.sent)) << what;
        // A plain terminal is sent no colours, so the record of what it shows must stay as it was.
        // For the other two the record has to catch up with the local attribute, or the next
        // change would be worked out from a stale start.
        EXPECT_EQ(console.remoteAttr, c.caller == Caller::Plain ? c.remote : c.local) << what;
    }
}

// Foreground 0x1E keeps its low four bits as colour 14, and the value being above 15 sets blink,
// giving 0x8E. Background 9 is cut to three bits, so 0x07 becomes 0x17. Background 2 over 0x8E
// gives 0xAE, since bit 7 and the foreground are left alone.
TEST_F(ScreenOutputTest, ColourOperationsFollowThePcRules) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*op)();
        std::uint8_t start;
        std::uint8_t local;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"yellow", [] { ConsoleTextColor(14); }, 0x07, 0x0E, "\x1b[1;33m"},
        {"16 and up blink", [] { ConsoleTextColor(0x1E); }, 0x07, 0x8E, "\x1b[1;5;33m"},
        {"background low bits", [] { ConsoleTextBackground(9); }, 0x07, 0x17, "\x1b[44m"},
        {"background keeps blink", [] { ConsoleTextBackground(2); }, 0x8E, 0xAE, "\x1b[42m"},
        {"high video", [] { ConsoleHighVideo(); }, 0x07, 0x0F, "\x1b[1m"},
        {"low video", [] { ConsoleLowVideo(); }, 0x0F, 0x07, "\x1b[0m"},
        {"unchanged sends nothing", [] { ConsoleTextColor(7); }, 0x07, 0x07, ""},
    };
    for (const Case& c : cases) {
        Reset();
        SetLocalTextAttr(c.start);
        // Both sides start equal, so the bytes sent describe the operation and not an earlier
        // difference.
        console.remoteAttr = c.start;
        c.op();
        EXPECT_EQ(Attr(), c.local) << c.name;
        EXPECT_EQ(Show(Sent()), Show(c.sent)) << c.name;
    }
}

TEST_F(ScreenOutputTest, PlainCallerGetsNoColours) {
    SetCaller(Caller::Plain);
    ConsoleTextColor(12);
    ConsoleTextBackground(1);
    ConsoleHighVideo();
    EXPECT_EQ(Sent(), "");
    // Colour 12 and background 1 combine to 0x1C locally. High video then changes nothing, as bit
    // 3 is already set in 12.
    EXPECT_EQ(Attr(), 0x1C);
    EXPECT_EQ(console.remoteAttr, 7);
}

// ---- Clearing -----------------------------------------------------------------

TEST_F(ScreenOutputTest, ClearScreenForEachTerminal) {
    // The clear opens with a colon that is rubbed out at once by backspace, space, backspace, for
    // all three terminals. Attribute 3 and the clear itself follow.
    const std::string prefix = ":\b \b";
    const std::vector<std::pair<Caller, std::string>> cases = {
        {Caller::Ansi, prefix + "\x1b[0;36m\x1b[2J\x1b[H"},
        {Caller::Avatar, prefix + "\x16\x01\x03\x0c"},
        {Caller::Plain, prefix + "\x16\x01\x03\x0c"},
    };
    for (const auto& [caller, sent] : cases) {
        Reset();
        SetCaller(caller);
        FillRows();
        // An attribute other than 3 and a cursor away from the corner, so that the checks for
        // attribute 3 and position 1,1 can only pass if the clear set them.
        SetLocalTextAttr(0x1E);
        Place(40, 12);
        console.avatarInsertMode = true;
        ConsoleClrScr();
        EXPECT_EQ(Show(Sent()), Show(sent));
        EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
        EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
        EXPECT_EQ(ScreenAttrAt(1, 1), 3);
        EXPECT_EQ(Attr(), 3);
        EXPECT_EQ(console.remoteAttr, 3);
        EXPECT_EQ(X(), 1);
        EXPECT_EQ(Y(), 1);
        // Only the AVATAR form of the clear ends insert mode.
        EXPECT_EQ(console.avatarInsertMode, caller == Caller::Ansi);
    }
}

// With alwaysClear off, bit 0x02 of the caller's attribute decides. A plain caller is not cleared
// even with the bit set, and a clear that is declined leaves the local screen alone too: the first
// cell keeps the A that FillRows put in row 1.
TEST_F(ScreenOutputTest, ClearScreenFollowsTheCallersPreferenceWhenNotForced) {
    struct Case {
        Caller caller;
        bool wantsClear;
        bool cleared;
    };
    for (const Case& c : std::vector<Case>{{Caller::Ansi, false, false},
                                           {Caller::Ansi, true, true},
                                           {Caller::Avatar, true, true},
                                           {Caller::Plain, true, false}}) {
        Reset();
        SetCaller(c.caller);
        console.alwaysClear = false;
        Set(session.exitInfo, exitinfo::userAttribute, c.wantsClear ? 0x02 : 0x00);
        FillRows();
        ConsoleClrScr();
        EXPECT_EQ(!Sent().empty(), c.cleared);
        EXPECT_EQ(CellChar(1, 1), c.cleared ? ' ' : 'A');
    }
}

// Before start-up the clear is still carried out on the local screen; the caller simply receives
// none of it.
TEST_F(ScreenOutputTest, ClearBeforeStartUpIsLocalOnly) {
    session.doorActive = false;
    FillRows();
    ConsoleClrScr();
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(CellChar(1, 1), ' ');
}

// Starting at column 75, six cells have to go blank on the local screen whichever bytes are sent.
// A plain caller gets five spaces for columns 75 to 79, and those move the cursor to 80, while the
// ANSI and AVATAR commands leave it at 75. Row 4 is checked to show that the erase stays on its
// line.
TEST_F(ScreenOutputTest, ClearToEndOfLine) {
    const std::vector<std::pair<Caller, std::string>> cases = {
        {Caller::Ansi, "\x1b[K"},
        {Caller::Avatar, "\x16\x07"},
        {Caller::Plain, std::string(5, ' ')},  // column 80 is not written
    };
    for (const auto& [caller, sent] : cases) {
        Reset();
        SetCaller(caller);
        FillRows();
        Place(75, 3);
        ConsoleClrEol();
        EXPECT_EQ(Show(Sent()), Show(sent));
        EXPECT_EQ(ScreenRowText(3), std::string(74, 'C') + std::string(6, ' '));
        EXPECT_EQ(ScreenRowText(4), std::string(80, 'D'));
        EXPECT_EQ(X(), caller == Caller::Plain ? 80 : 75);
    }
}

// ---- Repeat ---------------------------------------------------------------------

TEST_F(ScreenOutputTest, RepeatUsesTheAvatarCommandFromThree) {
    struct Case {
        Caller caller;
        std::uint8_t count;
        std::string sent;
    };
    // The AVATAR command is three bytes: 0x19, the character and the count. Two characters are
    // shorter sent as they are, and at three the lengths are equal and the command is used.
    for (const Case& c : std::vector<Case>{{Caller::Avatar, 3, "\x19x\x03"},
                                           {Caller::Avatar, 2, "xx"},
                                           {Caller::Avatar, 0, ""},
                                           {Caller::Ansi, 5, "xxxxx"},
                                           {Caller::Plain, 4, "xxxx"}}) {
        Reset();
        SetCaller(c.caller);
        ConsoleRepeatChar('x', c.count);
        EXPECT_EQ(Show(Sent()), Show(c.sent));
        // The local row must look the same whichever form went out. The padding of 6 - count
        // relies on counts of at most 6, because a negative length would become a huge one.
        EXPECT_EQ(ScreenRowText(1, 1, 6),
                  std::string(c.count, 'x') + std::string(6 - c.count, ' '));
        EXPECT_EQ(X(), 1 + c.count);
    }
}

// ---- Save and restore -----------------------------------------------------------

TEST_F(ScreenOutputTest, SavedRegionHasItsHeaderAndComesBack) {
    FillRows();
    platform::CellAt(3, 4) = {'*', 0x1E};
    Place(12, 8);
    console.remoteAttr = 0x4F;
    Set(session.exitInfo, exitinfo::statusLinePage, 10);
    // The block is an eight-byte header followed by a character and attribute pair per cell, row
    // by row. The header holds left column, top row, cursor column, cursor row, width, height,
    // remote attribute and status page. Four by two cells make 8 + 16 = 24 bytes. Row 4 starts at
    // offset 8 + 8 = 16, so its second cell, column 3, is at 18 and that cell's attribute at 19.
    ScreenRegion block = SaveScreenRegion(2, 3, 4, 2);
    ASSERT_EQ(block.size(), 8u + 2 * 4 * 2);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 8),
              (std::vector<std::uint8_t>{2, 3, 12, 8, 4, 2, 0x4F, 10}));
    EXPECT_EQ(block[8], 'C');
    EXPECT_EQ(block[8 + 2 * 4 + 2], '*');  // row 4, column 3
    EXPECT_EQ(block[8 + 2 * 4 + 3], 0x1E);

    // The screen and both attributes are changed first, so that the values found afterwards must
    // come from the block.
    platform::ScreenClrScr();
    SetLocalTextAttr(7);
    console.remoteAttr = 7;
    RestoreScreenRegion(block);
    // Restoring uses the block up: it is emptied, so a second restore would have nothing to draw
    // from.
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(ScreenRowText(3, 1, 6), " CCCC ");
    EXPECT_EQ(ScreenRowText(4, 1, 6), " D*DD ");
    EXPECT_EQ(ScreenRowText(5, 1, 6), std::string(6, ' '));
    EXPECT_EQ(X(), 12);
    EXPECT_EQ(Y(), 8);
    // The local attribute comes back from the header's remote attribute, 0x4F, which was the only
    // one set before saving.
    EXPECT_EQ(Attr(), 0x4F);
    EXPECT_EQ(console.remoteAttr, 0x4F);
    // A restore redraws the local screen alone. The caller's terminal does not get the region back
    // this way.
    EXPECT_EQ(Sent(), "");
}

TEST_F(ScreenOutputTest, RegionPastTheScreenEdgeStaysInsideTheCells) {
    FillRows();
    // The region would reach column 87 and row 28. The block keeps the full requested size, with
    // blanks for cells off the screen, so that the header's width still gives the right row length
    // on restore.
    ScreenRegion block = SaveScreenRegion(78, 24, 10, 5);
    ASSERT_EQ(block.size(), 8u + 2 * 10 * 5);
    EXPECT_EQ(block[8], 'X');          // column 78, row 24
    EXPECT_EQ(block[8 + 2 * 3], ' ');  // column 81 does not exist
    platform::ScreenClrScr();
    RestoreScreenRegion(block);
    // Just columns 78 to 80 of rows 24 and 25 exist on the screen. Column 77 stays blank because
    // it lies left of the region.
    EXPECT_EQ(ScreenRowText(24, 77, 80), " XXX");
    EXPECT_EQ(ScreenRowText(25, 77, 80), " YYY");

    ScreenRegion broken = {1, 1, 1, 1, 200, 200, 7, 10};  // header promises more than it holds
    // 200 by 200 cells would need 80000 bytes and none follow the header. The restore has to cope
    // with the missing data and still empty the block.
    RestoreScreenRegion(broken);
    EXPECT_TRUE(broken.empty());
}

TEST_F(ScreenOutputTest, FullScreenRestoreRedrawsTheStatusLine) {
    Set(session.exitInfo, exitinfo::statusLinePage, 8);  // page 8 is two short blank fields
    platform::ScreenWindow(1, 1, 80, 23);
    FillRows();
    Place(5, 6);
    ScreenRegion block = SaveScreenRegion(1, 1, 80, 25);
    // Window and page are both moved away from their saved state, so that a bottom row of 23 and
    // page 8 afterwards prove that the restore set them.
    platform::ScreenWindow(1, 1, 80, 25);
    platform::ScreenClrScr();
    Set(session.exitInfo, exitinfo::statusLinePage, 10);
    RestoreScreenRegion(block);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 8);
    EXPECT_EQ(platform::localScreen.winBottom, 23);
    EXPECT_EQ(ScreenRowText(23), std::string(80, 'W'));
    // The cursor is back at its saved place even though the status line was redrawn as part of the
    // restore.
    EXPECT_EQ(X(), 5);
    EXPECT_EQ(Y(), 6);
}

// ---- Inter-node messages ----------------------------------------------------------

class NodeMessagesTest : public ScreenOutputTest {
   protected:
    // The base set-up runs first and these settings go on top of it. Node messages need all of
    // them: multi-line on, a directory to search, and a node number that is known. Number 3 is
    // what makes the file name NODE3.RA in MessageFile.
    void SetUp() override {
        ScreenOutputTest::SetUp();
        Set(session.configRa, configra::multiLine, 1);
        session.systemDir = dir_.path;
        session.nodeNumber = 3;
        session.nodeKnown = true;
    }
    std::string MessageFile() const { return dir_.File("NODE3.RA"); }
    bbsfiles::ScratchDir dir_{"nodemsg"};
};

// One clear request leads to a full sequence: clear, message text, delete the file, clear again.
// The second clear is why row 1 is blank at the end although the text was shown there.
TEST_F(NodeMessagesTest, MessageIsShownDeletedAndFollowedByAClear) {
    bbsfiles::WriteTextFile(MessageFile(), "Hello from node 2\r\nBye\r\n");
    ConsoleClrScr();
    const std::string clear = ":\b \b\x1b[0;36m\x1b[2J\x1b[H";
    EXPECT_EQ(Show(Sent()), Show(clear + "Hello from node 2\r\nBye\r\n" + clear));
    EXPECT_FALSE(platform::FileExists(MessageFile()));
    EXPECT_EQ(ScreenRowText(1, 1, 5), std::string(5, ' '));
}

TEST_F(NodeMessagesTest, NodeFilesPathWinsOverTheSystemDirectory) {
    std::string nodeDir = dir_.Subdir("nodes");
    // The path is joined directly to the file name below, so it carries its own trailing
    // separator.
    SetTextAt(session.configRa, configra::nodeFilesPathOffset, 255, nodeDir);
    bbsfiles::WriteTextFile(nodeDir + "NODE3.RA", "from the node path\r\n");
    bbsfiles::WriteTextFile(MessageFile(), "from the system dir\r\n");
    ShowNodeMessages();
    std::string sent = Sent();
    EXPECT_NE(sent.find("from the node path"), std::string::npos);
    EXPECT_EQ(sent.find("from the system dir"), std::string::npos);
    // The file in the system directory was not shown and so must survive; deletion applies to the
    // file that was displayed.
    EXPECT_TRUE(platform::FileExists(MessageFile()));
}

// Each half supplies one condition and withholds the other: first multi-line without a file, then
// a file without multi-line. In the second half the file must also remain, since nobody has read
// it.
TEST_F(NodeMessagesTest, NothingHappensWithoutMultiLineOrFile) {
    ShowNodeMessages();
    EXPECT_EQ(Sent(), "");
    Set(session.configRa, configra::multiLine, 0);
    bbsfiles::WriteTextFile(MessageFile(), "ignored\r\n");
    ShowNodeMessages();
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(platform::FileExists(MessageFile()));
}

// Node 1 only by default (the caller has no UserOn.BBS entry): NODE1.RA waits
// for node 1's own caller.
TEST_F(NodeMessagesTest, DefaultNodeShowsAndDeletesNothing) {
    session.nodeNumber = 1;
    session.nodeKnown = false;
    bbsfiles::WriteTextFile(dir_.File("NODE1.RA"), "for node 1\r\n");
    ConsoleClrScr();
    EXPECT_EQ(Sent().find("for node 1"), std::string::npos);
    EXPECT_TRUE(platform::FileExists(dir_.File("NODE1.RA")));
}

// A clear inside the message (Ctrl-L, backquote S) must not show the file again
// before it is deleted; colours still work.
TEST_F(NodeMessagesTest, ClearCodesInsideAMessageDoNotRecurse) {
    bbsfiles::WriteTextFile(MessageFile(), "one\x0c`S:`A14:two\r\n");
    ConsoleClrScr();
    std::string sent = Sent();
    // Finding the same position from both ends shows that the text went out once. Had the clear
    // codes inside the message started another display, it would appear again.
    EXPECT_EQ(sent.find("one"), sent.rfind("one")) << Show(sent);
    EXPECT_NE(sent.find("\x1b[1;33m"), std::string::npos) << Show(sent);
    EXPECT_FALSE(platform::FileExists(MessageFile()));
}

// The message is written a character at a time: a line that starts with the
// centring code is not a chunk that starts with it, so it is not centred.
TEST_F(NodeMessagesTest, MessageLinesAreNotCentred) {
    bbsfiles::WriteTextFile(MessageFile(), "`C:Hi\r\n");
    Place(1, 1);
    // Called directly and not through a clear, so the expected output starts with the message and
    // has just the closing clear. The centring code itself is swallowed, and Hi goes out without
    // padding.
    ShowNodeMessages();
    const std::string clear = ":\b \b\x1b[0;36m\x1b[2J\x1b[H";
    EXPECT_EQ(Show(Sent()), Show("Hi\r\n" + clear));
}

// Length of the captured output at the moment each key was taken. It is global because the
// keyboard hooks are free functions with no access to the fixture.
std::vector<std::size_t> sentWhenKeyRead;
platform::PcKey TypedKeyNoted() {
    sentWhenKeyRead.push_back(captured.size());
    return TypedKey();
}
// The sysop types once "Hello" is out.
bool TypedAfterHello() {
    // Keys are held back until the text before the pause is out. Otherwise an earlier look at the
    // keyboard could use them up and the wait would find none.
    return TypedAvailable() && captured.find("Hello") != std::string::npos;
}

TEST_F(NodeMessagesTest, CtrlAInAMessageWaitsForEnter) {
    bbsfiles::WriteTextFile(MessageFile(), "Hello\x01World\r\n");
    localKeyboard = {TypedAfterHello, TypedKeyNoted};
    // The list outlives a test run, so it has to be emptied before the keys are counted.
    sentWhenKeyRead.clear();
    Type("x\r");  // only Enter goes on
    ShowNodeMessages();
    const std::string clear = ":\b \b\x1b[0;36m\x1b[2J\x1b[H";
    EXPECT_EQ(Show(Sent()), Show("Hello"
                                 "World\r\n" +
                                 clear));
    // Nothing after the 0x01 went out until the Enter had been read.
    EXPECT_EQ(sentWhenKeyRead, (std::vector<std::size_t>{5, 5}));
    // The x was read and dropped and the Enter ended the wait, so both keys are gone.
    EXPECT_TRUE(typed.empty());
}

// Shared record of the three stubs below. An empty list after the message means that none of the
// effects was reached.
std::vector<std::string> blockedEffects;
std::uint8_t NoteShow(std::string_view name, std::string_view, std::uint8_t) {
    blockedEffects.push_back("show " + std::string(name));
    return 0;
}
void NoteRun(std::string_view command) {
    blockedEffects.push_back("run " + std::string(command));
}
void NoteDtr(bool) {
    blockedEffects.push_back("dtr");
}

TEST_F(NodeMessagesTest, MessageCannotShowFilesRunProgramsOrHangUp) {
    // Running commands is allowed in the configuration, so that the message itself, and not this
    // switch, is what holds the command back.
    Set(session.configRa, configra::runCommandSwitch, 1);
    controlCodeEffects.showTextFile = NoteShow;
    controlCodeEffects.runExternal = NoteRun;
    controlCodeEffects.setDtr = NoteDtr;
    blockedEffects.clear();
    // The literal is broken after \x18 because the c of cmd would otherwise be taken as another
    // hex digit.
    bbsfiles::WriteTextFile(MessageFile(),
                            "a\x0b!NEWS|b\x18"
                            "cmd|c\x0bXd\r\n");
    ShowNodeMessages();
    EXPECT_TRUE(blockedEffects.empty());
    EXPECT_FALSE(platform::FileExists(MessageFile()));
    // The program's own text still has every code afterwards.
    Write("\x0b!NEWS|");
    // The same show code works in ordinary output, so the block lasts no longer than the message.
    EXPECT_EQ(blockedEffects, (std::vector<std::string>{"show NEWS"}));
}

}  // namespace
}  // namespace pipelinetest
