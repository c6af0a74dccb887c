// The sysop's terminal as a sysop has it: of any size, resized while the game
// runs, without a UTF-8 locale, or stopped and not read at all. What the sysop
// sees is read off a terminal model fed with the door's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/vt_screen.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorOptions;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

constexpr int kWaitMs = 15000;
constexpr int kWindowRows = 23;  // the caller's window: rows 1-23

// The sysop's screen from the door's last full drawing on: everything from the
// last clear (the first drawing, or the one after a resize).
vt::Screen SysopScreen(const DoorProcess& door, int rows, int cols, std::size_t from = 0) {
    vt::Screen screen(rows, cols);
    std::size_t clear = door.localOutput.rfind("\x1b[2J");
    if (clear == std::string::npos || clear < from) clear = from;
    screen.Feed(std::string_view(door.localOutput).substr(clear));
    return screen;
}

std::string Clip(const std::string& row, int cols) {
    // The rows hold box characters as UTF-8: clip by characters, not bytes.
    std::string out;
    int n = 0;
    for (std::size_t i = 0; i < row.size() && n < cols; ++n) {
        std::size_t len = 1;
        auto b = static_cast<unsigned char>(row[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        out += row.substr(i, len);
        i += len;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Rows 1 to `last` of the screen as it should look at the size: the 80x25
// screen's rows, clipped to the columns.
bool WindowMatches(const vt::Screen& screen, const std::vector<std::string>& reference, int last) {
    for (int row = 1; row <= last; ++row) {
        if (screen.Row(row) != Clip(reference[static_cast<std::size_t>(row - 1)], screen.cols))
            return false;
    }
    return true;
}

// Waits until rows 1 to `last` of the sysop's screen are as the reference has them.
bool WaitForWindow(DoorProcess& door, const std::vector<std::string>& reference, int rows, int cols,
                   int last, std::size_t from = 0) {
    for (int waited = 0; waited < kWaitMs; waited += 50) {
        if (WindowMatches(SysopScreen(door, rows, cols, from), reference, last)) return true;
        door.Pump(50);
    }
    ADD_FAILURE() << "the sysop's " << cols << "x" << rows << " screen never showed the game:\n"
                  << SysopScreen(door, rows, cols, from).Text();
    return false;
}

// The game's first screen as an 80x25 terminal shows it, once for all tests.
const std::vector<std::string>& ReferenceScreen() {
    static std::vector<std::string> rows = [] {
        std::vector<std::string> r;
        ScratchNode node({"--remote"});
        DoorProcess door(node.Options(CallerLink::Socket));
        EXPECT_TRUE(door.WaitForCaller("Begin spel"));
        door.Pump(300);
        // Until two looks a while apart agree: the screen has settled.
        std::string before;
        for (int i = 0; i < 100; ++i) {
            std::string now = SysopScreen(door, 25, 80).Text();
            if (now == before && now.find("Begin spel") != std::string::npos) break;
            before = now;
            door.Pump(100);
        }
        vt::Screen screen = SysopScreen(door, 25, 80);
        for (int row = 1; row <= 25; ++row) r.push_back(screen.Row(row));
        door.TypeCaller("4");
        EXPECT_TRUE(door.WaitExit());
        return r;
    }();
    return rows;
}

struct SizeCase {
    int rows, cols;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.cols << "x" << c.rows; }
};

class SysopTerminalSize : public ::testing::TestWithParam<SizeCase> {};

// Rows 1-23 (or as many as fit) whole, in their own places, nothing drawn past
// the edge or below the last row; a terminal smaller than 80x25 is told so.
TEST_P(SysopTerminalSize, ShowsTheCallersWindowWholeAndNothingOverItself) {
    const auto& reference = ReferenceScreen();
    ASSERT_EQ(reference.size(), 25u);
    const SizeCase c = GetParam();
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorOptions options = node.Options(CallerLink::Socket);
    options.sysopRows = c.rows;
    options.sysopCols = c.cols;
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    const bool small = c.rows < 25 || c.cols < 80;
    // The notice takes the last row of a small terminal for a while.
    int whole = std::min(small ? c.rows - 1 : 25, kWindowRows);
    EXPECT_TRUE(WaitForWindow(door, reference, c.rows, c.cols, whole));
    if (small) {
        EXPECT_NE(door.localOutput.find("wants an 80x25 terminal; this one is " +
                                        std::to_string(c.cols) + "x" + std::to_string(c.rows)),
                  std::string::npos);
        // Once the notice has gone the last row shows the screen's own row again.
        EXPECT_TRUE(WaitForWindow(door, reference, c.rows, c.cols, std::min(c.rows, kWindowRows)));
    }
    if (c.rows == 24) {
        // 80x24: the status line's first row, with the caller's name.
        for (int i = 0; i < 200 && SysopScreen(door, c.rows, c.cols).Row(24).find("Jan Jansen") ==
                                       std::string::npos;
             ++i)
            door.Pump(50);
        EXPECT_NE(SysopScreen(door, c.rows, c.cols).Row(24).find("Jan Jansen"), std::string::npos);
    }
    if (c.rows > 25) {
        EXPECT_EQ(SysopScreen(door, c.rows, c.cols).Row(26), "");
    }
    vt::Screen all(c.rows, c.cols);
    all.Feed(door.localOutput);
    EXPECT_EQ(all.pastRightEdge, 0);
    EXPECT_EQ(all.belowLastRow, 0);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Door, SysopTerminalSize,
                         ::testing::Values(SizeCase{24, 80}, SizeCase{40, 120}, SizeCase{20, 60},
                                           SizeCase{25, 80}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows);
                         });

// A resize while the game runs redraws the whole screen at the new size.
TEST(SysopTerminalResize, RedrawsTheWholeScreenAtEachSize) {
    const auto& reference = ReferenceScreen();
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    ASSERT_TRUE(WaitForWindow(door, reference, 25, 80, kWindowRows));
    struct Size {
        int rows, cols, whole;
    };
    for (Size s : {Size{30, 100, kWindowRows}, Size{20, 70, 19}, Size{25, 80, kWindowRows}}) {
        std::size_t from = door.localOutput.size();
        door.ResizeSysopTerminal(s.rows, s.cols);
        EXPECT_TRUE(WaitForWindow(door, reference, s.rows, s.cols, s.whole, from))
            << s.cols << "x" << s.rows;
        vt::Screen after = SysopScreen(door, s.rows, s.cols, from);
        EXPECT_EQ(after.pastRightEdge, 0);
        EXPECT_EQ(after.belowLastRow, 0);
    }
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
}

// Without a UTF-8 locale no byte above 0x7F reaches the terminal: the boxes come
// from its line-drawing set, everything else as ASCII.
TEST(SysopTerminalCharset, WithoutUtf8TheLineDrawingSetAndAscii) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorOptions options = node.Options(CallerLink::Socket);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) options.env.emplace_back(name, "");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    for (int i = 0; i < 200 && !SysopScreen(door, 25, 80).Contains("Begin spel"); ++i)
        door.Pump(50);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    EXPECT_EQ(screen.bytesOutsideAscii, 0);
    EXPECT_NE(door.localOutput.find("\x1b(0"), std::string::npos);
    EXPECT_TRUE(screen.Contains("\u2500")) << screen.Text();  // a line of a box, from the set's q
}

TEST(SysopTerminalCharset, HaltMessageWithoutUtf8) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    DoorOptions options = node.Options();
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) options.env.emplace_back(name, "");
    std::remove((node.dir + "CONFIG.RA").c_str());
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    EXPECT_EQ(screen.bytesOutsideAscii, 0);
    EXPECT_EQ(screen.Row(1), " * No BBS system detected, halting !");
    EXPECT_NE(door.stdOutput.find(" * No BBS system detected, halting !\n"), std::string::npos)
        << door.stdOutput;
}

// A caller on a socket and a sysop's terminal that is full before the door
// starts and not read.
DoorOptions WithUnreadSysopTerminal(const ScratchNode& node) {
    DoorOptions options = node.Options(CallerLink::Socket);
    options.sysopTerminalFull = true;
    return options;
}

// A sysop's terminal that is not read (a stopped terminal program, a full pty)
// never stops the game: the caller plays and leaves, and the door ends.
TEST(SysopTerminalNotRead, TheCallerPlaysOnAndTheDoorEnds) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(WithUnreadSysopTerminal(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.MarkCaller();
    door.TypeCaller("1");  // a card, uncovered field by field with waits between
    ASSERT_TRUE(door.WaitForCaller("\x1b["));
    door.Pump(1800);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

// Nor does it hide a hang-up: the call ends as carrier loss, with its log line.
TEST(SysopTerminalNotRead, ACallerWhoHangsUpIsSeenToHaveGone) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(WithUnreadSysopTerminal(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.HangUpCaller();
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(bbsfiles::ReadTextFile(node.File("RA.LOG")).find("Carrier lost."), std::string::npos);
}

// Once the terminal is read again it is brought up to the screen as it is then.
TEST(SysopTerminalNotRead, CatchesUpWithTheScreenOnceRead) {
    const auto& reference = ReferenceScreen();
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(WithUnreadSysopTerminal(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.Pump(200);
    door.ReadSysopTerminal(true);
    EXPECT_TRUE(WaitForWindow(door, reference, 25, 80, kWindowRows));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
}

}  // namespace
