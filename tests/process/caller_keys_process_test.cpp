// The caller never reaches the sysop's keys. The door started as Synchronet,
// WWIV and the others start it: the caller on the door's standard streams (a
// pseudo-terminal), or on a socket with a terminal nobody is meant to use on
// standard output, and no TAVO_* variable set. The caller gets the game and no
// status line; what he types as Alt-J, Alt-Q, Up and the F-keys runs no shell,
// ends nothing and gives no minutes. Under RemoteAccess too, a terminal that is
// the caller's own line is never taken for the sysop's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorOptions;
using doorproc::DoorProcess;

// A 52-line GAP DOOR.SYS as Synchronet writes it for a caller on COM1.
std::string SynchronetDoorSys() {
    std::vector<std::string> l = bbsfiles::DoorSysHead();
    while (l.size() < 52) l.push_back("0");
    return bbsfiles::JoinLines(l, "\r\n");
}

// Alt-J, Alt-Q, Up, F1 and F4 as a terminal sends them, then Alt-J, Alt-Q, Up,
// F1, F10 and Alt-F1 as the PC's own extended keys (NUL and the scan code): on
// the sysop's keyboard a shell, the end of the call, a minute, status pages, a program.
const std::string kSysopKeys =
    "\x1bj\x1bq\x1b[A\x1bOP\x1bOS" + std::string("\0\x24\0\x10\0\x48\0\x3b\0\x44\0\x68", 12);

// The shell and every program the door could start leave this file behind.
struct MarkerShell {
    explicit MarkerShell(const bbsfiles::ScratchDir& dir)
        : script(dir.File("shell.sh")), marker(dir.File("SHELL-RAN")) {
        bbsfiles::WriteTextFile(script, "#!/bin/sh\ntouch '" + marker + "'\n");
        ::chmod(script.c_str(), 0755);
    }
    void AddTo(DoorOptions& o) const {
        o.env.emplace_back("COMSPEC", script);
        o.env.emplace_back("SHELL", script);
    }
    bool Ran() const { return bbsfiles::FileExistsAt(marker); }
    std::string script, marker;
};

// The door's open descriptors, as the paths they are.
std::vector<std::string> OpenFiles(pid_t pid) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec) files.push_back(target);
    }
    return files;
}

bool AnySerialDevice(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        if (f.starts_with("/dev/ttyS")) return true;
    }
    return false;
}

// A terminal the test holds: the door gets its slave as a path or its standard
// streams, the test reads and types on the master.
struct Terminal {
    Terminal() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // No echo of the test's own typing: all that comes back is the door's.
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
    }
    ~Terminal() {
        ::close(master);
        ::close(slave);
    }
    // Everything the door wrote to it until now.
    std::string Read() {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    bool WaitFor(DoorProcess& door, std::string_view text) {
        for (int i = 0; i < 300; ++i) {
            if (Read().find(text) != std::string::npos) return true;
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 50);
            door.PumpReads(1);
        }
        ADD_FAILURE() << "no \"" << text << "\" on the terminal; got:\n" << got;
        return false;
    }
    void Type(std::string_view bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master = -1, slave = -1;
    std::string path;
    std::string got;
};

// ---- The caller on the standard streams -------------------------------------

struct StdioCase {
    const char* name;
    const char* fileName;
    std::string dropFile;
};
void PrintTo(const StdioCase& c, std::ostream* os) {
    *os << c.name;
}

class CallerOnTheStandardStreams : public ::testing::TestWithParam<StdioCase> {};

// Synchronet's Standard I/O: the caller's pseudo-terminal is the door's
// standard input and output, and nothing else names a link.
TEST_P(CallerOnTheStandardStreams, GetsTheGameAndNoneOfTheSysopsKeys) {
    const StdioCase& c = GetParam();
    bbsfiles::ScratchDir dir{"callerkeys"};
    bbsfiles::WriteTextFile(dir.File(c.fileName), c.dropFile);
    MarkerShell shell(dir);
    DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = CallerLink::StdioPty;
    options.linkFromDropFile = true;  // no TAVO_COM1, and no TAVO_LOCAL either
    shell.AddTo(options);

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    // The game goes to the caller on his own line, never to a serial port.
    EXPECT_FALSE(AnySerialDevice(OpenFiles(door.pid)));
    door.MarkCaller();
    door.TypeCaller(kSysopKeys);
    door.Pump(800);
    EXPECT_FALSE(door.exited) << "the caller's ESC q ended the call";
    EXPECT_FALSE(shell.Ran());
    // No status line, no status page: nothing of the sysop's screen reaches him.
    // Nor does the sysop's terminal's own set-up (autowrap off, as the local screen wants).
    for (const char* sysopsOnly : {" bps", "ALT:", "\x1b[?7l"})
        EXPECT_EQ(door.callerOutput.find(sysopsOnly), std::string::npos) << sysopsOnly;
    // The sysop watches through the watch socket a headless door opens.
    struct stat st {};
    EXPECT_EQ(::lstat(dir.File("fortuinv.watch").c_str(), &st), 0);

    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_FALSE(shell.Ran());
    // Up gave no minute: the time goes back as it came.
    if (std::string_view(c.fileName) == "DOOR.SYS") {
        EXPECT_EQ(bbsfiles::ReadTextFile(dir.File(c.fileName)), c.dropFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Door, CallerOnTheStandardStreams,
    ::testing::Values(StdioCase{"SynchronetDoorSysOnCom1", "DOOR.SYS", SynchronetDoorSys()},
                      StdioCase{"Door32CommTypeZero", "DOOR32.SYS",
                                bbsfiles::JoinLines({"0", "-1", "38400", "Synchronet 3.20a", "7",
                                                     "Jan Jansen", "jj", "50", "45", "1", "2"},
                                                    "\n")}),
    [](const ::testing::TestParamInfo<StdioCase>& info) { return std::string(info.param.name); });

// ---- The caller on a socket, a terminal on the standard streams -------------

DoorOptions SocketCallerWithTerminal(const bbsfiles::ScratchDir& dir, const Terminal& terminal) {
    DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = CallerLink::Telnet;
    options.linkFromDropFile = true;
    options.socketFd = 5;
    options.standardStreams = terminal.path;
    return options;
}

const std::string kWwivOnSocket5 = bbsfiles::JoinLines(
    {"2", "5", "38400", "WWIV 5.9", "3", "Klaas Vaak", "kv", "20", "2700", "1", "1"}, "\n");

// DOOR32.SYS comm type 2 with a terminal on standard output (ENiGMA½'s pty that
// nobody reads, a BBS started in a terminal): that terminal is not the sysop's.
TEST(CallerOnASocket, TheTerminalOnStandardOutputIsNotTheSysops) {
    bbsfiles::ScratchDir dir{"callerkeys"};
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), kWwivOnSocket5);
    MarkerShell shell(dir);
    Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    DoorOptions options = SocketCallerWithTerminal(dir, terminal);
    shell.AddTo(options);

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    terminal.Type(kSysopKeys);
    door.Pump(800);
    EXPECT_FALSE(door.exited);
    EXPECT_FALSE(shell.Ran());
    EXPECT_EQ(terminal.Read(), "");
    struct stat st {};
    EXPECT_EQ(::lstat(dir.File("fortuinv.watch").c_str(), &st), 0);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(terminal.Read(), "");
}

// wwivd run in a terminal hands that terminal to the doors of every node: two
// nodes at once, neither takes it, and neither answers its keys.
TEST(CallerOnASocket, TwoNodesHandedOneTerminalLeaveItAlone) {
    Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    bbsfiles::ScratchDir dir1{"wwivnode1"}, dir2{"wwivnode2"};
    bbsfiles::WriteTextFile(dir1.File("DOOR32.SYS"), kWwivOnSocket5);
    bbsfiles::WriteTextFile(dir2.File("DOOR32.SYS"),
                            bbsfiles::JoinLines({"2", "5", "38400", "WWIV 5.9", "4", "Jan Modaal",
                                                 "jm", "20", "2700", "1", "2"},
                                                "\n"));
    MarkerShell shell(dir1);
    DoorOptions o1 = SocketCallerWithTerminal(dir1, terminal);
    DoorOptions o2 = SocketCallerWithTerminal(dir2, terminal);
    shell.AddTo(o1);
    shell.AddTo(o2);

    DoorProcess node1(o1);
    DoorProcess node2(o2);
    ASSERT_TRUE(node1.WaitForCaller("4. Stoppen"));
    ASSERT_TRUE(node2.WaitForCaller("4. Stoppen"));
    terminal.Type(kSysopKeys);
    node1.Pump(500);
    node2.Pump(300);
    EXPECT_FALSE(node1.exited);
    EXPECT_FALSE(node2.exited);
    EXPECT_FALSE(shell.Ran());
    for (DoorProcess* door : {&node1, &node2}) {
        door->TypeCaller("4");
        ASSERT_TRUE(door->WaitExit());
        EXPECT_EQ(door->exitCode, 0);
    }
    EXPECT_EQ(terminal.Read(), "");
}

// ---- A sysop's terminal that is the caller's line ----------------------------

struct SameLineCase {
    const char* name;
    bool onStandardStreams;  // else TAVO_LOCAL names the caller's line
};
void PrintTo(const SameLineCase& c, std::ostream* os) {
    *os << c.name;
}

class SysopTerminalIsTheCallersLine : public ::testing::TestWithParam<SameLineCase> {};

// Under RemoteAccess, TAVO_COM1 names the caller's pseudo-terminal, and the
// terminal that would be the sysop's is that same device.
TEST_P(SysopTerminalIsTheCallersLine, RunsHeadlessAndSaysSoOnce) {
    doorproc::ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    bbsfiles::ScratchDir dir{"sameline"};
    MarkerShell shell(dir);
    Terminal caller;
    ASSERT_FALSE(caller.path.empty());
    DoorOptions options = node.Options();
    options.env.emplace_back("TAVO_COM1", caller.path);
    if (GetParam().onStandardStreams) {
        options.standardStreams = caller.path;
    } else {
        options.env.emplace_back("TAVO_LOCAL", caller.path);
    }
    shell.AddTo(options);
    const std::uint16_t minutes =
        Get(bbsfiles::ReadExitInfoFile(node.File("EXITINFO.BBS")), exitinfo::timeLimit);

    DoorProcess door(options);
    ASSERT_TRUE(caller.WaitFor(door, "4. Stoppen"));
    caller.Type(kSysopKeys);
    door.Pump(800);
    EXPECT_FALSE(door.exited);
    EXPECT_FALSE(shell.Ran());
    caller.Type("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_FALSE(shell.Ran());
    EXPECT_EQ(caller.Read().find(" bps"), std::string::npos);
    EXPECT_EQ(Get(bbsfiles::ReadExitInfoFile(node.File("EXITINFO.BBS")), exitinfo::timeLimit),
              minutes);
    const std::string said = "The sysop's terminal is the caller's link";
    EXPECT_EQ(CountOf(door.stdOutput, "fortuinv: " + said), 1u) << door.stdOutput;
    EXPECT_EQ(CountOf(bbsfiles::ReadTextFile(node.File("RA.LOG")), said), 1u);
}

INSTANTIATE_TEST_SUITE_P(Door, SysopTerminalIsTheCallersLine,
                         ::testing::Values(SameLineCase{"OnStandardOutput", true},
                                           SameLineCase{"NamedByTavoLocal", false}),
                         [](const ::testing::TestParamInfo<SameLineCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
