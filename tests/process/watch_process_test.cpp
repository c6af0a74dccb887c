// The sysop's view of a headless door: the door with its caller on a socket and
// fortuinv-watch on a pseudo-terminal of the test, both as real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/vt_cell_screen.h"
#include "support/watcher_process.h"
#include "support/xterm_keys.h"

namespace {

namespace fs = std::filesystem;
using doorproc::CallerLink;
using doorproc::DoorOptions;
using doorproc::DoorProcess;
using doorproc::Headless;
using doorproc::ScratchNode;
using doorproc::WatcherOptions;
using doorproc::WatcherProcess;
using doorproc::WatchNode;

constexpr char kDetach[] = "\x1d";

std::string SocketOf(const ScratchNode& node) {
    return node.nodeDir + "fortuinv.watch";
}

// A headless door whose sysop's shell (COMSPEC) is `shell`.
DoorOptions HeadlessWithShell(const ScratchNode& node, const std::string& shell) {
    DoorOptions o = Headless(node);
    o.env = {{"COMSPEC", shell}};
    return o;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

ExitInfoImage DropFile(const ScratchNode& node) {
    return bbsfiles::ReadExitInfoFile(node.nodeDir + "EXITINFO.BBS");
}

// The minutes page 1 shows on row 25 ("Time: N mins"), -1 when not there.
int MinutesShown(const VtScreen& screen) {
    std::string row = screen.Row(25);
    std::size_t at = row.find("Time: ");
    if (at == std::string::npos) return -1;
    return std::atoi(row.c_str() + at + 6);
}

// Waits until the watcher shows what the sysop's terminal shows, cell for cell;
// `difference` is the first one left when the wait ends (empty when none).
bool WaitForSysopScreen(WatcherProcess& watcher, DoorProcess& door, bool utf8,
                        std::string& difference) {
    auto firstDifference = [&] {
        VtScreen sysop(80, 25, utf8);
        sysop.Feed(door.localOutput);
        return sysop.FirstDifference(watcher.screen);
    };
    bool equal = watcher.WaitUntil([&] { return firstDifference().empty(); }, &door);
    difference = firstDifference();
    return equal;
}

struct Locale {
    const char* name;
    const char* lang;
    bool utf8;
};
// The case's name in test output, not its bytes.
void PrintTo(const Locale& c, std::ostream* os) {
    *os << c.name;
}

class WatcherScreen : public ::testing::TestWithParam<Locale> {};

// The watcher draws what the sysop's terminal draws, by the same rules, from
// the cells alone.
TEST_P(WatcherScreen, EqualsTheSysopTerminalCellForCell) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorOptions options = node.Options(CallerLink::Socket);
    // LC_ALL, as the test's own LANG comes first in the door's environment.
    options.env = {{"TAVO_WATCH", SocketOf(node)}, {"LC_ALL", GetParam().lang}};
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    WatcherOptions wo = WatchNode(node, GetParam().lang);
    wo.utf8Screen = GetParam().utf8;
    WatcherProcess watcher(wo);

    for (const char* key : {"", "3"}) {
        door.TypeCaller(key);
        if (*key) {
            ASSERT_TRUE(door.WaitForCaller("Tja"));
        }
        std::string difference;
        bool equal = WaitForSysopScreen(watcher, door, GetParam().utf8, difference);
        EXPECT_TRUE(equal) << "after \"" << key << "\": " << difference;
        EXPECT_NE(watcher.screen.Row(24).find("Jan Jansen"), std::string::npos)
            << watcher.screen.Text();
    }
    door.TypeCaller(" 4");
    EXPECT_TRUE(door.WaitExit());
    EXPECT_TRUE(watcher.WaitExit(&door));
}

INSTANTIATE_TEST_SUITE_P(Locales, WatcherScreen,
                         ::testing::Values(Locale{"Utf8", "C.UTF-8", true},
                                           Locale{"EightBit", "C", false}),
                         [](const ::testing::TestParamInfo<Locale>& info) {
                             return std::string(info.param.name);
                         });

TEST(Watcher, KeysActAsTheSysopsKeyboard) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    ASSERT_TRUE(watcher.WaitUntil([&] { return MinutesShown(watcher.screen) > 0; }, &door));
    int start = Get(DropFile(node), exitinfo::timeLimit);
    std::string statusLine = watcher.screen.Row(24);

    // In the game the status line is frozen on page 1: page keys change nothing.
    for (const char* key : {kF2, kF9, kF10}) watcher.Type(key);
    for (int i = 0; i < 3; ++i) watcher.Type(kUp);
    ASSERT_TRUE(watcher.WaitUntil([&] { return MinutesShown(watcher.screen) >= start + 2; }, &door))
        << watcher.screen.Text();
    EXPECT_EQ(watcher.screen.Row(24), statusLine);

    watcher.Type(kAltQ);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    // Three minutes given; at most one of the caller's own may have run down meanwhile.
    int end = Get(DropFile(node), exitinfo::timeLimit);
    EXPECT_GE(end, start + 2);
    EXPECT_LE(end, start + 3);
    EXPECT_TRUE(watcher.WaitExit(&door));
    EXPECT_NE(watcher.output.find("the door has ended"), std::string::npos);
    EXPECT_FALSE(Exists(SocketOf(node)));
}

TEST(Watcher, DetachingLeavesTheDoorAndTheCallerPlaying) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    {
        WatcherProcess watcher(WatchNode(node));
        ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
        watcher.Type(kDetach);
        ASSERT_TRUE(watcher.WaitExit(&door));
        EXPECT_EQ(watcher.exitCode, 0);
        EXPECT_NE(watcher.output.find("detached"), std::string::npos);
    }
    {
        // Closing the watcher's terminal detaches as well.
        WatcherProcess watcher(WatchNode(node));
        ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
        watcher.CloseTerminal();
        ASSERT_TRUE(watcher.WaitExit(&door));
    }
    door.TypeCaller("3");
    ASSERT_TRUE(door.WaitForCaller("Tja"));
    EXPECT_FALSE(door.exited);
    WatcherProcess again(WatchNode(node));
    EXPECT_TRUE(again.WaitForScreen("Tja", &door));
    door.TypeCaller(" 4");
    EXPECT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

TEST(Watcher, ASecondWatcherOnlyLooksUntilTheFirstLeaves) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    auto first = std::make_unique<WatcherProcess>(WatchNode(node));
    ASSERT_TRUE(first->WaitForScreen("Begin spel", &door));
    WatcherProcess second(WatchNode(node));
    ASSERT_TRUE(second.WaitForScreen("Begin spel", &door));
    EXPECT_NE(second.output.find("you only look"), std::string::npos);
    EXPECT_NE(second.screen.title().find("looking only"), std::string::npos)
        << second.screen.title();
    // The 25 rows stay the door's screen: both watchers come to show the same,
    // each read while the other's drawing may still be on its way.
    for (int i = 0; i < 100 && second.screen.Text() != first->screen.Text(); ++i) {
        first->Pump(20, &door);
        second.Pump(20, &door);
    }
    EXPECT_EQ(second.screen.Text(), first->screen.Text());
    ASSERT_TRUE(second.WaitUntil([&] { return MinutesShown(second.screen) > 0; }, &door));
    int minutes = MinutesShown(second.screen);

    second.Type(kUp);  // looks only: ignored
    second.Pump(300, &door);
    first->Type(kUp);
    ASSERT_TRUE(
        second.WaitUntil([&] { return MinutesShown(second.screen) >= minutes + 1; }, &door));
    second.Pump(300, &door);
    EXPECT_LE(MinutesShown(second.screen), minutes + 1);

    first->Type(kDetach);
    ASSERT_TRUE(first->WaitExit(&door));
    first.reset();
    ASSERT_TRUE(second.WaitUntil(
        [&] {
            return second.screen.title().find("keyboard") != std::string::npos &&
                   second.screen.title().find("only") == std::string::npos;
        },
        &door))
        << second.screen.title();
    second.Type(kUp);
    EXPECT_TRUE(
        second.WaitUntil([&] { return MinutesShown(second.screen) >= minutes + 2; }, &door));
    second.Type(kAltQ);
    EXPECT_TRUE(door.WaitExit());
}

TEST(Watcher, RedrawsWholeAtEachSizeItsTerminalTakes) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    // The status line comes last: with it on screen, row 20 is whole.
    ASSERT_TRUE(watcher.WaitForScreen("Jan Jansen", &door));
    std::string row20 = watcher.screen.Row(20).substr(0, 60);
    // Each resize starts the model blank: only a whole redraw fills it.
    watcher.Resize(100, 30);
    EXPECT_TRUE(watcher.WaitForScreen("Jan Jansen", &door));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    // Smaller: what fits, each row in its own place.
    watcher.Resize(60, 20);
    ASSERT_TRUE(watcher.WaitForScreen("Fortuinvenster", &door));
    ASSERT_TRUE(
        watcher.WaitUntil([&] { return watcher.screen.Row(20).substr(0, 60) == row20; }, &door))
        << watcher.screen.Text();
    EXPECT_EQ(watcher.screen.Text().find("Jan Jansen"), std::string::npos) << watcher.screen.Text();
    watcher.Resize(80, 25);
    EXPECT_TRUE(watcher.WaitForScreen("Jan Jansen", &door));
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
}

// The sysop's shell runs on the watcher's terminal, lent over the socket.
TEST(Watcher, SysopShellRunsOnTheWatchersTerminal) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string shell = node.dir + "shell.sh";
    bbsfiles::WriteScriptFile(
        shell, "[ -t 0 ] && [ -t 1 ] && echo SHELL-ON-A-TERMINAL\nread line\necho \"GOT-$line\"\n");
    DoorProcess door(HeadlessWithShell(node, shell));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    watcher.Type(kAltJ);
    ASSERT_TRUE(watcher.WaitForOutput("SHELL-ON-A-TERMINAL", &door));
    watcher.Type("typed\r");
    ASSERT_TRUE(watcher.WaitForOutput("GOT-typed", &door));
    // Back in the door: the screen comes whole again, over what the shell wrote.
    ASSERT_TRUE(watcher.WaitForScreen("The sysop is back", &door));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    EXPECT_EQ(watcher.screen.Text().find("GOT-typed"), std::string::npos) << watcher.screen.Text();
    watcher.Type(kAltQ);
    EXPECT_TRUE(door.WaitExit());
}

// Alt-J gives a shell with job control: the program's terminal is a
// pseudo-terminal of the door's, its controlling terminal, at the watcher's
// size; the watcher's screen is cleared for it and the door's screen comes back.
TEST(Watcher, SysopShellHasATerminalOfItsOwnWithJobControl) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(HeadlessWithShell(node, "/bin/bash --norc --noprofile -i"));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    watcher.Resize(100, 30);
    door.Pump(100);
    watcher.Type(kAltJ);
    ASSERT_TRUE(watcher.WaitForScreen("bash", &door));
    watcher.Type("PS1='$ '; exec 3</dev/tty && echo CTTY-$((6*7)); stty size\r");
    ASSERT_TRUE(watcher.WaitForScreen("CTTY-42", &door));
    EXPECT_TRUE(watcher.WaitForScreen("30 100", &door)) << watcher.screen.Text();
    EXPECT_EQ(watcher.screen.Text().find("Begin spel"), std::string::npos) << watcher.screen.Text();
    EXPECT_EQ(watcher.output.find("no job control"), std::string::npos) << watcher.output;
    watcher.Type("sleep 30 & jobs; kill %1; exit\r");
    ASSERT_TRUE(watcher.WaitForOutput("Running", &door));
    ASSERT_TRUE(watcher.WaitForScreen("The sysop is back", &door));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    EXPECT_EQ(watcher.screen.Text().find("CTTY-42"), std::string::npos) << watcher.screen.Text();
    watcher.Type(kAltQ);
    EXPECT_TRUE(door.WaitExit());
}

TEST(Watcher, ProgramsAreRefusedWhenTheWatcherHasNoTerminalToLend) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string ran = node.dir + "ran";
    std::string shell = node.dir + "shell.sh";
    bbsfiles::WriteScriptFile(shell, "touch '" + ran + "'\n");
    DoorProcess door(HeadlessWithShell(node, shell));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    WatcherOptions wo = WatchNode(node);
    wo.stdinTerminal = false;
    WatcherProcess watcher(wo);
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    watcher.Type(kAltJ);
    EXPECT_TRUE(watcher.WaitForScreen("Not run: this watcher has no terminal", &door));
    EXPECT_FALSE(Exists(ran));
    watcher.Type(kAltQ);
    EXPECT_TRUE(door.WaitExit());
}

// The sysop's Alt-F programs go where the shell goes: on the lent terminal, or
// refused on the status line when the watcher at the keyboard lends none.
TEST(Watcher, AltFProgramsRunOnTheWatchersTerminalOrAreRefused) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string ran = node.dir + "ran";
    std::string program = node.dir + "prog.sh";
    bbsfiles::WriteScriptFile(program, "touch '" + ran +
                                           "'\n[ -t 0 ] && [ -t 1 ] && echo PROGRAM-ON-A-TERMINAL\n"
                                           "read line\necho \"GOT-$line\"\n");
    std::string configPath = node.dir + "CONFIG.RA";
    auto config = bbsfiles::ImageFromBytes<ConfigRaImage>(bbsfiles::ReadFileBytes(configPath));
    bbsfiles::SetSysopKeyCommand(config, 1, program);
    bbsfiles::WriteConfigRaFile(configPath, config);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    {
        WatcherOptions wo = WatchNode(node);
        wo.stdinTerminal = false;
        WatcherProcess blind(wo);
        ASSERT_TRUE(blind.WaitForScreen("Begin spel", &door));
        blind.Type(kAltF1);
        EXPECT_TRUE(blind.WaitForScreen("Not run: this watcher has no terminal", &door));
        EXPECT_FALSE(Exists(ran));
        blind.Type(kDetach);
        ASSERT_TRUE(blind.WaitExit(&door));
    }
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    watcher.Type(kAltF1);
    ASSERT_TRUE(watcher.WaitForOutput("PROGRAM-ON-A-TERMINAL", &door));
    watcher.Type("typed\r");
    ASSERT_TRUE(watcher.WaitForOutput("GOT-typed", &door));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    watcher.Type(kAltQ);
    EXPECT_TRUE(door.WaitExit());
}

// A watcher that stops reading holds up neither the door nor the caller; when
// it reads again it gets the screen as it is now, not a stale one.
TEST(Watcher, OneThatStopsReadingNeverHoldsUpTheCallerAndCatchesUpWhole) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorOptions options = node.Options(CallerLink::Socket);
    options.env = {{"TAVO_WATCH", SocketOf(node)}, {"LC_ALL", "C.UTF-8"}};
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    ASSERT_EQ(::kill(watcher.pid, SIGSTOP), 0);
    // Far more screen than the socket holds, so the door finds it full.
    for (int i = 0; i < 120; ++i) {
        door.MarkCaller();
        door.TypeCaller("3");
        ASSERT_TRUE(door.WaitForCaller("Druk op een toets")) << "round " << i;
        door.MarkCaller();
        door.TypeCaller(" ");
        ASSERT_TRUE(door.WaitForCaller("Begin spel")) << "round " << i;
    }
    door.MarkCaller();
    door.TypeCaller("3");
    ASSERT_TRUE(door.WaitForCaller("Druk op een toets"));
    ASSERT_EQ(::kill(watcher.pid, SIGCONT), 0);
    std::string difference;
    bool equal = WaitForSysopScreen(watcher, door, true, difference);
    EXPECT_TRUE(equal) << difference;
    EXPECT_NE(watcher.screen.Text().find("Druk op een toets"), std::string::npos)
        << watcher.screen.Text();
    door.TypeCaller(" 4");
    EXPECT_TRUE(door.WaitExit());
    EXPECT_TRUE(watcher.WaitExit(&door));
}

// The ways a door ends; each leaves no socket behind.
struct WayOut {
    const char* name;
    void (*end)(DoorProcess&);
};
// The case's name in test output, not its bytes.
void PrintTo(const WayOut& c, std::ostream* os) {
    *os << c.name;
}

class WatchSocketRemoved : public ::testing::TestWithParam<WayOut> {};

TEST_P(WatchSocketRemoved, WhenTheDoorEnds) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    struct stat st {};
    ASSERT_EQ(::lstat(SocketOf(node).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    GetParam().end(door);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_FALSE(Exists(SocketOf(node)));
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, WatchSocketRemoved,
    ::testing::Values(WayOut{"CallerStops", [](DoorProcess& d) { d.TypeCaller("4"); }},
                      WayOut{"CallerHangsUp", [](DoorProcess& d) { d.HangUpCaller(); }},
                      WayOut{"Terminated", [](DoorProcess& d) { d.Signal(SIGTERM); }},
                      WayOut{"Crashed", [](DoorProcess& d) { d.Signal(SIGSEGV); }}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// A door with a sysop terminal that is stopped (SIGTSTP) gives the terminal
// back for the moment, but goes on afterwards: its socket stays for watchers.
TEST(WatchSocketPath, StaysWhileTheDoorIsStoppedAndGoesOn) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorOptions options = node.Options(CallerLink::Socket);
    options.env = {{"TAVO_WATCH", SocketOf(node)}};
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    ASSERT_TRUE(Exists(SocketOf(node)));
    door.Signal(SIGTSTP);
    door.Pump(300);
    EXPECT_TRUE(Exists(SocketOf(node)));
    WatcherProcess watcher(WatchNode(node));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
    EXPECT_FALSE(Exists(SocketOf(node)));
}

TEST(WatchSocketPath, AStaleSocketOfAKilledDoorIsReplaced) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    {
        DoorProcess killed(Headless(node));
        ASSERT_TRUE(killed.WaitForCaller("Begin spel"));
        killed.Signal(SIGKILL);
        ASSERT_TRUE(killed.WaitExit());
    }
    ASSERT_TRUE(Exists(SocketOf(node)));
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    WatcherProcess watcher(WatchNode(node));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    EXPECT_EQ(door.stdOutput.find("watch socket"), std::string::npos) << door.stdOutput;
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
}

TEST(WatchSocketPath, ALiveDoorsSocketIsNeverTakenOver) {
    ScratchNode node({"--remote"});
    ScratchNode other({"--remote"}, "other");
    ASSERT_TRUE(node.ok && other.ok);
    DoorProcess first(Headless(node));
    ASSERT_TRUE(first.WaitForCaller("Begin spel"));
    DoorOptions options = Headless(other);
    options.env = {{"TAVO_WATCH", SocketOf(node)}};
    DoorProcess second(options);
    ASSERT_TRUE(second.WaitForCaller("Begin spel"));
    EXPECT_NE(second.stdOutput.find("another door answers on it"), std::string::npos)
        << second.stdOutput;
    second.TypeCaller("4");
    ASSERT_TRUE(second.WaitExit());
    // The first door's socket is still there and still its own.
    WatcherProcess watcher(WatchNode(node));
    EXPECT_TRUE(watcher.WaitForScreen("Begin spel", &first));
    first.TypeCaller("4");
    EXPECT_TRUE(first.WaitExit());
}

// What is at the path and is no socket stays as it is; the door runs without.
TEST(WatchSocketPath, NeitherAFileNorALinkIsReplaced) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string target = node.dir + "precious";
    bbsfiles::WriteTextFile(target, "keep me");
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& target);
    } cases[] = {
        {"a file",
         [](const std::string& p, const std::string&) { bbsfiles::WriteTextFile(p, "a file"); }},
        {"a link", [](const std::string& p, const std::string& t) { fs::create_symlink(t, p); }},
        {"a dangling link",
         [](const std::string& p, const std::string& t) { fs::create_symlink(t + ".none", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = node.dir + "watch-here";
        fs::remove(path);
        c.make(path, target);
        DoorOptions options = Headless(node);
        options.env = {{"TAVO_WATCH", path}};
        DoorProcess door(options);
        ASSERT_TRUE(door.WaitForCaller("Begin spel"));
        EXPECT_NE(door.stdOutput.find("Cannot open the watch socket"), std::string::npos)
            << door.stdOutput;
        door.TypeCaller("4");
        ASSERT_TRUE(door.WaitExit());
        EXPECT_TRUE(fs::is_symlink(path) || fs::is_regular_file(path));
        EXPECT_EQ(bbsfiles::ReadTextFile(target), "keep me");
        EXPECT_FALSE(Exists(target + ".none"));
    }
}

// A door whose standard error is the caller's line (a stdio door on a terminal)
// tells the caller nothing of a socket it cannot open.
TEST(WatchSocketPath, OneThatCannotBeOpenedIsNeverToldToTheCaller) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string path = node.dir + "watch-here";
    bbsfiles::WriteTextFile(path, "a file");
    DoorOptions options = node.Options(CallerLink::StdioPty);
    options.standardErrorOnCaller = true;
    options.env = {{"TAVO_WATCH", path}};
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    EXPECT_EQ(door.callerOutput.find("watch socket"), std::string::npos) << door.callerOutput;
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(bbsfiles::ReadTextFile(path), "a file");
}

TEST(WatchSocketPath, OffOrASysopTerminalOpensNone) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    {
        DoorOptions options = Headless(node);
        options.env = {{"TAVO_WATCH", "off"}};
        DoorProcess door(options);
        ASSERT_TRUE(door.WaitForCaller("Begin spel"));
        EXPECT_FALSE(Exists(SocketOf(node)));
        door.TypeCaller("4");
        ASSERT_TRUE(door.WaitExit());
    }
    {
        DoorProcess door(node.Options(CallerLink::Socket));
        ASSERT_TRUE(door.WaitForCaller("Begin spel"));
        EXPECT_FALSE(Exists(SocketOf(node)));
        door.TypeCaller("4");
        ASSERT_TRUE(door.WaitExit());
    }
}

TEST(WatchSocketPeer, AnotherUsersProcessIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the watcher as another user";
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    // A directory every user may pass, so that only the socket itself decides.
    std::string dir = node.dir + "open/";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(node.dir, fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    std::string socket = dir + "door.watch";
    DoorOptions options = Headless(node);
    options.env = {{"TAVO_WATCH", socket}};
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    constexpr uid_t kNobody = 65534;
    WatcherOptions wo;
    wo.args = {socket};
    wo.uid = kNobody;
    // The build tree may sit in a directory only root can enter (a fresh clone
    // under a private temporary directory): the other user runs a copy.
    wo.program = dir + "fortuinv-watch";
    fs::copy_file(doorproc::ToolPath("fortuinv-watch"), wo.program);
    fs::permissions(wo.program,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    {
        WatcherProcess watcher(wo);  // the socket's mode keeps it out
        ASSERT_TRUE(watcher.WaitExit(&door));
        EXPECT_EQ(watcher.exitCode, 1);
        EXPECT_NE(watcher.output.find("Permission denied"), std::string::npos) << watcher.output;
    }
    {
        // Even with the mode opened up, the door itself lets only its own user in.
        ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
        WatcherProcess watcher(wo);
        ASSERT_TRUE(watcher.WaitExit(&door));
        EXPECT_EQ(watcher.exitCode, 1);
        EXPECT_NE(watcher.output.find("This door runs as another user."), std::string::npos)
            << watcher.output;
    }
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
}

// A caller's name comes from the BBS's files: the list shows it without the
// control codes it may hold, which would act on the sysop's terminal.
TEST(WatchList, ShowsACallersNameWithoutItsControlCodes) {
    ScratchNode node({"--remote", "--name", "Jan \x1b]2;x\x07\x1b[2JJansen"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    std::string listing = doorproc::ListNodes(node.dir, false);
    EXPECT_NE(listing.find("Jansen"), std::string::npos) << listing;
    EXPECT_EQ(listing.find_first_of("\x07\x1b"), std::string::npos) << listing;
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
}

TEST(WatchList, ShowsTheRunningNodesOnly) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    // A socket nobody answers on, as a killed door leaves one.
    std::string staleDir = node.dir + "NODE9/";
    fs::create_directory(staleDir);
    {
        int fd = doorproc::BoundUnixSocket(staleDir + "fortuinv.watch");
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // A live socket that does not answer, as a door busy with a program holds it.
    std::string busyDir = node.dir + "NODE7/";
    fs::create_directory(busyDir);
    int busy = doorproc::BoundUnixSocket(busyDir + "fortuinv.watch");
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::listen(busy, 4), 0);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));

    std::string listing = doorproc::ListNodes(node.dir, true);
    EXPECT_NE(listing.find("Jan Jansen"), std::string::npos) << listing;
    EXPECT_NE(listing.find("in the menu"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 60 "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("NODE9"), std::string::npos) << listing;
    std::size_t busyAt = listing.find("running, does not answer now");
    EXPECT_NE(busyAt, std::string::npos) << listing;
    EXPECT_NE(listing.find("NODE7", busyAt), std::string::npos) << listing;
    ::close(busy);
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
}

}  // namespace
