// The whole game through a caller on a UTF-8 terminal: the door run as a process,
// the caller's bytes rendered by a UTF-8 terminal emulator, the sysop's by
// another, and the two screens compared cell for cell at the quiet points (the
// status line rows apart, which only the sysop has).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "game/score_file.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/test_terminal.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;
using testterm::Decoding;
using testterm::Terminal;

constexpr int kSharedRows = 23;  // rows 24 and 25 are the sysop's status line

struct Screens {
    Terminal caller{Decoding::Utf8};
    Terminal sysop{Decoding::Utf8};
    std::size_t sysopFed = 0;

    void FeedSysop(const DoorProcess& door) {
        sysop.Feed(std::string_view(door.localOutput).substr(sysopFed));
        sysopFed = door.localOutput.size();
    }

    // Same characters everywhere; same colours where there is a character, same
    // background on blanks.
    bool Same() const {
        for (int row = 1; row <= kSharedRows; ++row) {
            for (int col = 1; col <= testterm::kCols; ++col) {
                const testterm::Cell& a = caller.At(col, row);
                const testterm::Cell& b = sysop.At(col, row);
                if (a.ch != b.ch) return false;
                std::uint8_t mask = a.ch == U' ' ? 0x70 : 0xFF;
                if ((a.attr & mask) != (b.attr & mask)) return false;
            }
        }
        return true;
    }

    std::string Differences() const {
        std::string out;
        for (int row = 1; row <= kSharedRows; ++row) {
            if (caller.RowText(row) == sysop.RowText(row)) continue;
            out += "row " + std::to_string(row) + "\n  caller: " + caller.RowText(row) +
                   "\n  sysop:  " + sysop.RowText(row) + "\n";
        }
        return out.empty() ? "the colours differ" : out;
    }
};

// Waits until both screens show the same (each side takes its own time to be
// shown); false when they still differ at the end.
bool ScreensAgree(DoorProcess& door, Screens& screens, int timeoutMs = 5000) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        door.Pump(50);
        screens.FeedSysop(door);
        if (screens.Same()) return true;
    }
    return false;
}

bool CallerRowHas(const Screens& s, int row, std::string_view text) {
    return s.caller.RowText(row).find(text) != std::string::npos;
}

struct Utf8CallerCase {
    const char* name;
    CallerLink link;
    const char* variable;  // TAVO_CALLER_CHARSET
    std::vector<std::string> args;
};
// The case's name in test output, not its bytes.
void PrintTo(const Utf8CallerCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8CallerProcess : public ::testing::TestWithParam<Utf8CallerCase> {};

TEST_P(Utf8CallerProcess, SeesTheSysopsScreenCellForCell) {
    const Utf8CallerCase& c = GetParam();
    ScratchNode node({"--remote", "--name", "Jan Jansen", "--time", "60"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(c.link);
    options.env.emplace_back("LC_ALL", "C.UTF-8");
    if (c.variable) options.env.emplace_back("TAVO_CALLER_CHARSET", c.variable);
    options.args = c.args;
    // A top ten with a name in code page 437's letters.
    std::filesystem::create_directories(options.programDir);
    ScoreRecord top{};
    SetScoreName(top, 1, "Caf\x82 No\x89l M\x81ller");
    SetScoreValue(top, 1, 42);
    bbsfiles::WriteImageFile(options.programDir + "fortuinv.sco", top);

    Screens screens;
    DoorProcess door(options);
    door.callerTerminal = [&screens](std::string_view bytes) { return screens.caller.Feed(bytes); };

    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    EXPECT_EQ(door.callerOutput.find("\x1b[6n") != std::string::npos,
              c.variable == std::string("auto"));
    // No byte of code page 437's upper half reaches a UTF-8 caller as it is: the
    // boxes arrive as the box characters.
    EXPECT_NE(door.callerOutput.find("╔"), std::string::npos);
    EXPECT_EQ(door.callerOutput.find('\xC9'), std::string::npos);
    EXPECT_TRUE(ScreensAgree(door, screens)) << "menu\n" << screens.Differences();

    door.TypeCaller("3");
    ASSERT_TRUE(door.WaitForCaller("toets"));
    EXPECT_TRUE(ScreensAgree(door, screens)) << "help\n" << screens.Differences();
    door.TypeCaller("x");
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));

    door.MarkCaller();
    door.TypeCaller("2");
    ASSERT_TRUE(door.WaitForCaller("toets"));
    EXPECT_TRUE(ScreensAgree(door, screens)) << "top ten\n" << screens.Differences();
    EXPECT_TRUE(CallerRowHas(screens, 11, "Café Noël Müller")) << screens.caller.RowText(11);
    // On the wire the name is its letters in UTF-8, not its code-page-437 bytes.
    EXPECT_NE(door.callerOutput.find("Café Noël Müller", door.callerMark), std::string::npos);
    EXPECT_EQ(door.callerOutput.find("Caf\x82", door.callerMark), std::string::npos);
    door.TypeCaller(" ");

    // The card, while its dividers and values stand.
    door.MarkCaller();
    door.TypeCaller("1");
    ASSERT_TRUE(door.WaitForCaller("┼"));
    EXPECT_TRUE(ScreensAgree(door, screens, 2000)) << "card\n" << screens.Differences();
    door.Pump(3500);
    EXPECT_TRUE(ScreensAgree(door, screens)) << "after the card\n" << screens.Differences();

    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, Utf8CallerProcess,
    ::testing::Values(Utf8CallerCase{"PtyAskedByTheProbe", CallerLink::Pty, "auto", {}},
                      Utf8CallerCase{"SocketNamedByTheVariable", CallerLink::Socket, "UTF-8", {}},
                      Utf8CallerCase{"TelnetNamedOnTheCommandLine",
                                     CallerLink::Telnet,
                                     "CP437",
                                     {"--charset", "utf8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A character split across packets is one key, and an emoji, a lone 0xFF and a
// cut-off sequence leave nothing behind: the next key still does its work.
TEST(Utf8CallerKeys, SplitAndMalformedInputLeaveTheNextKeyWorking) {
    ScratchNode node({"--remote", "--name", "Jan Jansen", "--time", "60"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    options.env.emplace_back("TAVO_CALLER_CHARSET", "UTF-8");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("3");
    ASSERT_TRUE(door.WaitForCaller("toets"));
    door.MarkCaller();
    door.TypeCaller("\xC3");
    door.Pump(100);
    door.TypeCaller("\xA9");
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller(
        "\xF0\x9F\x98\x80\xFF"
        "4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

}  // namespace
