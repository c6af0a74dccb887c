// Messages that must reach the sysop: on the sysop's terminal, still readable
// after the door has ended, and on standard error for a BBS that logs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"
#include "support/vt_screen.h"
#include "support/xterm_keys.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorOptions;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

const std::string kSquare = "\xE2\x96\xA0";  // code page 437 FEh in UTF-8

DoorOptions Utf8(DoorOptions o) {
    o.env.emplace_back("LC_ALL", "C.UTF-8");
    return o;
}

struct HaltCase {
    const char* name;
    std::function<void(ScratchNode&, DoorOptions&)> prepare;
    std::string message;
    friend void PrintTo(const HaltCase& c, std::ostream* os) { *os << c.name; }
};

class HaltMessage : public ::testing::TestWithParam<HaltCase> {};

// After the door has ended the sysop's terminal still shows the message, with
// the cursor (where the shell's prompt comes) below it: on 80x25, and on 80x24,
// where the notice about the size stands on the bottom row. Standard error, a
// pipe here as a BBS that logs it has, holds the message too.
TEST_P(HaltMessage, StaysOnTheScreenAndGoesToStandardError) {
    for (int rows : {25, 24}) {
        SCOPED_TRACE("80x" + std::to_string(rows));
        ScratchNode node({"--remote"});
        ASSERT_TRUE(node.ok);
        DoorOptions options = Utf8(node.Options());
        options.sysopRows = rows;
        GetParam().prepare(node, options);
        DoorProcess door(options);
        ASSERT_TRUE(door.started());
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);

        vt::Screen screen(rows, 80);
        screen.Feed(door.localOutput);
        int row = 0;
        for (int r = 1; r <= rows && row == 0; ++r) {
            if (screen.Row(r).find(GetParam().message) != std::string::npos) row = r;
        }
        EXPECT_NE(row, 0) << "not on the screen after the end:\n" << screen.Text();
        EXPECT_GT(screen.cursorRow, row);
        EXPECT_EQ(screen.cursorCol, 1);
        EXPECT_EQ(CountOf(door.stdOutput, GetParam().message + "\n"), 1u) << door.stdOutput;
        EXPECT_EQ(CountOf(bbsfiles::ReadTextFile(node.File("RA.LOG")), "Carrier lost."), 0u);
    }
}

void WriteDorInfo(ScratchNode& n, const std::string& fourthLine, int lines) {
    std::vector<std::string> all = bbsfiles::SampleDorInfoLines(fourthLine);
    all.resize(static_cast<std::size_t>(lines));
    bbsfiles::WriteDorInfoFile(n.File("DORINFO1.DEF"), all);
}

INSTANTIATE_TEST_SUITE_P(
    Door, HaltMessage,
    ::testing::Values(
        HaltCase{"NoConfigRa",
                 [](ScratchNode& n, DoorOptions&) { bbsfiles::RemoveFile(n.File("CONFIG.RA")); },
                 " " + kSquare + " No BBS system detected, halting !"},
        HaltCase{"NoExitInfo",
                 [](ScratchNode& n, DoorOptions&) { bbsfiles::RemoveFile(n.File("EXITINFO.BBS")); },
                 kSquare + " Error opening EXITINFO.BBS! (READ)"},
        HaltCase{"UnopenableLink",
                 [](ScratchNode& n, DoorOptions& o) {
                     o.env.emplace_back("TAVO_COM1", n.dir + "no-such-device");
                 },
                 "Unable to initialize fossil driver!!"},
        // A remote caller whose DORINFO1.DEF names no port: no carrier was ever there.
        HaltCase{"DorInfoComZero",
                 [](ScratchNode& n, DoorOptions&) { WriteDorInfo(n, "COM0", 13); },
                 "Unable to initialize fossil driver!!"},
        HaltCase{"DorInfoOfThreeLines",
                 [](ScratchNode& n, DoorOptions&) { WriteDorInfo(n, "COM1", 3); },
                 "Unable to initialize fossil driver!!"},
        HaltCase{"DorInfoShortPortLine",
                 [](ScratchNode& n, DoorOptions&) { WriteDorInfo(n, "CO", 13); },
                 "Unable to initialize fossil driver!!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a sysop's terminal the message still reaches standard error.
TEST(HaltMessageHeadless, GoesToStandardError) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    bbsfiles::RemoveFile(node.File("CONFIG.RA"));
    DoorOptions options = Utf8(node.Options());
    options.sysopTerminal = false;
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    // Headless, standard error is a channel of its own and carries it.
    EXPECT_EQ(CountOf(door.stdOutput, "No BBS system detected, halting !\n"), 1u) << door.stdOutput;
}

// The language fallback lines are shown while the door waits after them, not
// cleared before the sysop's terminal is ever drawn.
TEST(LanguageFallback, LinesReachTheSysopsTerminal) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    auto info = bbsfiles::ReadExitInfoFile(node.File("EXITINFO.BBS"));
    Set(info, exitinfo::userLanguage, 7);  // LANGUAGE.RA has one language
    bbsfiles::WriteExitInfoFile(node.File("EXITINFO.BBS"), info);
    DoorProcess door(node.Options());
    EXPECT_TRUE(door.WaitForLocal("Unable to use requested .RAL file. Trying language 1."));
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
}

// EXITINFO.BBS cannot be written before an external program: the message comes
// once, on the screen and on standard error, and the door ends.
TEST(DropFileUnwritable, BeforeAnExternalProgramTheMessageComesOnce) {
    ScratchNode node({"--sysop-key", "1=true"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    // Even for root a directory is no file to write.
    bbsfiles::RemoveFile(node.File("EXITINFO.BBS"));
    ASSERT_EQ(::mkdir(node.File("EXITINFO.BBS").c_str(), 0755), 0);
    door.TypeLocal(kAltF1);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    EXPECT_EQ(CountOf(screen.Text(), "(Write)"), 1u) << screen.Text();
    EXPECT_EQ(CountOf(screen.Text(), "Please check this out and run again."), 1u) << screen.Text();
    EXPECT_EQ(CountOf(door.stdOutput, " (Write)\nPlease check this out and run again.\n"), 1u)
        << door.stdOutput;
    EXPECT_TRUE(door.SysopTerminalRestored());
    ::rmdir(node.File("EXITINFO.BBS").c_str());
}

// A local call with nobody at the keyboard (and no watch socket a sysop could
// attach to) ends at once, says why on standard error and in the log, and
// leaves the drop file as the BBS wrote it.
TEST(LocalCallWithoutSysop, EndsAtOnceWithAMessage) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    bbsfiles::Bytes before = bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS"));
    DoorOptions options = node.Options();
    options.sysopTerminal = false;
    options.env.emplace_back("TAVO_WATCH", "off");
    auto start = std::chrono::steady_clock::now();
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit(60000));
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(seconds.count(), 30);  // not the inactivity limit of four minutes
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(CountOf(door.stdOutput, "\n"), 1u) << door.stdOutput;
    EXPECT_NE(door.stdOutput.find("a local call needs the sysop's terminal"), std::string::npos)
        << door.stdOutput;
    EXPECT_NE(
        bbsfiles::ReadTextFile(node.File("RA.LOG")).find("Local call without the sysop's terminal"),
        std::string::npos);
    EXPECT_EQ(bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS")), before);
}

// With a watch socket the sysop can still come: standard error says where,
// naming the watcher by its path when it is installed beside the door.
TEST(LocalCallWithoutSysop, WithAWatchSocketSaysWhereToAttach) {
    for (bool watcherBesideTheDoor : {false, true}) {
        SCOPED_TRACE(watcherBesideTheDoor ? "watcher beside the door" : "door alone");
        ScratchNode node;
        ASSERT_TRUE(node.ok);
        DoorOptions options = node.Options();
        options.sysopTerminal = false;
        std::string watcher = "fortuinv-watch";
        if (watcherBesideTheDoor) {
            watcher = options.programDir + "fortuinv-watch";
            std::filesystem::create_directories(options.programDir);
            std::filesystem::copy_file(doorproc::ToolPath("fortuinv-watch"), watcher);
        }
        DoorProcess door(options);
        for (int i = 0; i < 200 && door.stdOutput.find("fortuinv.watch") == std::string::npos; ++i)
            door.Pump(50);
        EXPECT_NE(door.stdOutput.find("waits for the sysop: " + watcher + " " + node.nodeDir +
                                      "fortuinv.watch"),
                  std::string::npos)
            << door.stdOutput;
        EXPECT_FALSE(door.exited);
        door.Signal(SIGTERM);
        ASSERT_TRUE(door.WaitExit());
    }
}

}  // namespace
