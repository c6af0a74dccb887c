// The door ended, stopped and continued from outside at each stage of a visit:
// every signal that would end a process ends it in order (the sysop's terminal
// back in its own mode, the drop file written, the node's activity file gone),
// also while the exit handler runs, while an external program or the sysop's
// shell runs, and a program's background child does not outlive the door.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/xterm_keys.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

constexpr char kUnwritten[] = "--:--";

// A multi-line node, so that the door posts UserDoes.2 and must remove it.
struct Node {
    explicit Node(std::vector<std::string> extra = {})
        : node(WithMultiLine(std::move(extra)), "signals") {
        auto img = bbsfiles::ReadExitInfoFile(DropFilePath());
        Set(img, exitinfo::timeOfCreation, std::string_view(kUnwritten));
        bbsfiles::WriteImageFile(DropFilePath(), img);
    }
    static std::vector<std::string> WithMultiLine(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--multiline", "--node", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string DropFilePath() const { return node.nodeDir + "EXITINFO.BBS"; }
    std::string ActivityFile() const { return node.dir + "UserDoes.2"; }
    ScratchNode node;
};

// The drop file written back whole at the end (its creation time is the door's).
void ExpectDropFileWritten(const Node& n) {
    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(n.DropFilePath());
    ASSERT_EQ(bytes.size(), ExitInfoImage::kSize);
    auto img = bbsfiles::ImageFromBytes<ExitInfoImage>(bytes);
    std::string written = Get(img, exitinfo::timeOfCreation);
    EXPECT_NE(written, kUnwritten);
    EXPECT_EQ(written.size(), 5u);
}

bool WaitForFile(DoorProcess& door, const std::string& path) {
    for (int i = 0; i < 200 && !bbsfiles::FileExistsAt(path); ++i) door.Pump(50);
    return bbsfiles::FileExistsAt(path);
}

// The door's options with `script` as the sysop's shell (COMSPEC).
doorproc::DoorOptions WithSysopShell(const Node& n, const std::string& script) {
    bbsfiles::WriteScriptFile(n.node.File("shell"), script);
    doorproc::DoorOptions options = n.node.Options();
    options.env.emplace_back("COMSPEC", n.node.File("shell"));
    return options;
}

bool ProcessRunning(pid_t pid) {
    std::string stat = bbsfiles::ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

enum class Stage { Menu, Card };

struct StageCase {
    int signal;
    const char* name;
    Stage stage;
};
// The case's name in test output, not its bytes.
void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

std::string StageName(const ::testing::TestParamInfo<StageCase>& info) {
    return std::string(info.param.name) +
           (info.param.stage == Stage::Menu ? "AtTheMenu" : "DuringACard");
}

class EndingSignal : public ::testing::TestWithParam<StageCase> {};

TEST_P(EndingSignal, EndsTheDoorInOrder) {
    const StageCase& c = GetParam();
    Node n;
    ASSERT_TRUE(n.node.ok);
    DoorProcess door(n.node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    ASSERT_TRUE(bbsfiles::FileExistsAt(n.ActivityFile()));
    if (c.stage == Stage::Card) {
        door.MarkLocal();
        door.TypeLocal("1");
        ASSERT_TRUE(door.WaitForLocal("55"));
        door.Pump(200);
    }
    door.Signal(c.signal);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.termSignal, 0);
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
    ExpectDropFileWritten(n);
    EXPECT_FALSE(bbsfiles::FileExistsAt(n.ActivityFile()));
}

std::vector<StageCase> EveryStage() {
    const std::vector<std::pair<int, const char*>> signals = {
        {SIGTERM, "Term"},  {SIGINT, "Int"},   {SIGHUP, "Hup"},       {SIGQUIT, "Quit"},
        {SIGUSR1, "Usr1"},  {SIGUSR2, "Usr2"}, {SIGVTALRM, "Vtalrm"}, {SIGPROF, "Prof"},
        {SIGPWR, "Pwr"},    {SIGIO, "Io"},     {SIGXCPU, "Xcpu"},     {SIGRTMIN, "Rtmin"},
        {SIGRTMAX, "Rtmax"}};
    std::vector<StageCase> cases;
    for (Stage stage : {Stage::Menu, Stage::Card})
        for (auto [sig, name] : signals) cases.push_back({sig, name, stage});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Door, EndingSignal, ::testing::ValuesIn(EveryStage()), StageName);

// An end request a few milliseconds after "4": the exit handler has begun and
// finishes its steps, so the node's activity file never stays behind.
TEST(EndingSignal, DuringTheExitHandlerTheStepsAreFinished) {
    for (int run = 0; run < 24; ++run) {
        Node n;
        ASSERT_TRUE(n.node.ok);
        DoorProcess door(n.node.Options());
        ASSERT_TRUE(door.WaitForLocal("Begin spel"));
        door.TypeLocal("4");
        ::usleep(static_cast<useconds_t>(1000 * (1 + run % 6)));
        door.Signal(SIGTERM);
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0) << "run " << run;
        EXPECT_TRUE(door.SysopTerminalRestored()) << "run " << run;
        ExpectDropFileWritten(n);
        EXPECT_FALSE(bbsfiles::FileExistsAt(n.ActivityFile())) << "run " << run;
    }
}

// A door in a session of its own (as a BBS starts it) is not stopped by
// SIGTSTP: it gives the terminal back for the moment and goes on as before.
TEST(JobControl, ADoorInASessionOfItsOwnGoesOnAfterSigtstp) {
    Node n;
    ASSERT_TRUE(n.node.ok);
    DoorProcess door(n.node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.Signal(SIGTSTP);
    door.Pump(300);
    door.MarkLocal();
    door.TypeLocal("2");
    ASSERT_TRUE(door.WaitForLocal("Naam"));
    EXPECT_FALSE(door.SysopTerminalRestored());  // raw again: the door has it
    door.TypeLocal(" ");
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
}

// Stopped and continued (another program may have drawn meanwhile): raw again
// and the screen drawn whole.
TEST(JobControl, AfterSigcontTheScreenIsDrawnWhole) {
    Node n;
    ASSERT_TRUE(n.node.ok);
    DoorProcess door(n.node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.Pump(300);
    door.Signal(SIGSTOP);
    door.Pump(200);
    door.MarkLocal();
    door.Signal(SIGCONT);
    ASSERT_TRUE(door.WaitForLocal("Fortuinvenster"));
    EXPECT_NE(door.localOutput.find("\x1b[2J", door.localMark), std::string::npos);
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

// The sysop's shell has set the terminal its own way when the door is told to
// end: the terminal goes back to the mode it had before the door.
TEST(SysopShell, AnEndRequestAtTheShellGivesBackTheModeFromBeforeTheDoor) {
    for (int sig : {SIGTERM, SIGHUP}) {
        Node n;
        ASSERT_TRUE(n.node.ok);
        std::string ready = n.node.File("ready");
        DoorProcess door(
            WithSysopShell(n, "stty raw -echo\necho ready > " + ready + "\nexec sleep 60\n"));
        ASSERT_TRUE(door.WaitForLocal("Begin spel"));
        door.TypeLocal(kAltJ);
        ASSERT_TRUE(WaitForFile(door, ready));
        door.Signal(sig);
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0) << "signal " << sig;
        EXPECT_TRUE(door.SysopTerminalRestored()) << "signal " << sig;
        ExpectDropFileWritten(n);
        EXPECT_FALSE(bbsfiles::FileExistsAt(n.ActivityFile()));
    }
}

// A sysop's script that leaves a child running in the background: the child
// ends with the door, not later under process 1.
TEST(SysopShell, ABackgroundChildOfTheSysopsScriptEndsWithTheDoor) {
    Node n;
    ASSERT_TRUE(n.node.ok);
    std::string pidFile = n.node.File("child.pid");
    DoorProcess door(WithSysopShell(n, "sleep 60 &\necho $! > " + pidFile + "\nexit 0\n"));
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kAltJ);
    ASSERT_TRUE(WaitForFile(door, pidFile));
    door.Pump(500);
    pid_t child = static_cast<pid_t>(std::atoi(bbsfiles::ReadTextFile(pidFile).c_str()));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ProcessRunning(child));
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    for (int i = 0; i < 250 && ProcessRunning(child); ++i) ::usleep(20000);
    EXPECT_FALSE(ProcessRunning(child)) << "the background child " << child << " survived the door";
    if (ProcessRunning(child)) ::kill(child, SIGKILL);
}

// SIGINT while a sysop command runs: the command finishes, then the door ends in order.
TEST(SysopShell, AnInterruptDuringAProgramEndsTheDoorOnceItHasReturned) {
    Node n({"--sysop-key", "1=./slow"});
    ASSERT_TRUE(n.node.ok);
    std::string started = n.node.nodeDir + "started";
    std::string finished = n.node.nodeDir + "finished";
    bbsfiles::WriteScriptFile(n.node.nodeDir + "slow",
                              "echo > " + started + "\nsleep 1\necho > " + finished + "\n");
    DoorProcess door(n.node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kAltF1);
    ASSERT_TRUE(WaitForFile(door, started));
    door.Signal(SIGINT);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(bbsfiles::FileExistsAt(finished)) << "the program was cut short";
    EXPECT_TRUE(door.SysopTerminalRestored());
    ExpectDropFileWritten(n);
    EXPECT_FALSE(bbsfiles::FileExistsAt(n.ActivityFile()));
}

// A program that is stopped from its terminal (Ctrl-Z, or its own SIGTSTP as
// full-screen programs send it) would hold the door for good, as the door is no
// job-control shell to take it up again: it goes on at once and the door with it.
TEST(SysopShell, AProgramStoppedFromItsTerminalGoesOn) {
    Node n({"--sysop-key", "1=./stopper"});
    ASSERT_TRUE(n.node.ok);
    std::string finished = n.node.nodeDir + "finished";
    bbsfiles::WriteScriptFile(n.node.nodeDir + "stopper",
                              "kill -TSTP $$\necho > " + finished + "\n");
    DoorProcess door(n.node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kAltF1);
    ASSERT_TRUE(WaitForFile(door, finished)) << "the program stayed stopped";
    door.Pump(300);
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
    ExpectDropFileWritten(n);
}

// The door started from a job-control shell on its terminal (here a small one of
// the test's own): SIGTSTP really stops it, with the terminal given back in its
// own mode for the shell; when the shell lets it go on, it is raw again and the
// screen is drawn whole.
TEST(JobControl, StoppedUnderAJobControlShellTheTerminalIsTheShells) {
    ScratchNode node({}, "jobs");
    ASSERT_TRUE(node.ok);
    std::string program = node.dir + "PROG/fortuinv";
    std::filesystem::create_directories(node.dir + "PROG");
    std::filesystem::copy_file(doorproc::FortuinvPath(), program);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    int master = -1;
    pid_t shell = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        // The shell: session leader on the pty, the door a foreground job of its own.
        ::close(report[0]);
        ::signal(SIGTTOU, SIG_IGN);
        pid_t door = ::fork();
        if (door == 0) {
            ::setpgid(0, 0);
            ::tcsetpgrp(0, ::getpid());
            ::signal(SIGTTOU, SIG_DFL);
            ::close(report[1]);
            if (::chdir(node.dir.c_str()) != 0) ::_exit(121);
            for (const char* v : {"TAVO_LOCAL", "TAVO_COM1", "RA", "TAVOOPT", "COMSPEC"})
                ::unsetenv(v);
            ::setenv("TERM", "xterm", 1);
            ::execl(program.c_str(), "fortuinv", static_cast<char*>(nullptr));
            ::_exit(122);
        }
        ::setpgid(door, door);
        ::tcsetpgrp(0, door);
        char word[16] = {};
        std::snprintf(word, sizeof word, "%d\n", static_cast<int>(door));
        ssize_t ignored = ::write(report[1], word, std::strlen(word));
        int status = 0;
        ::waitpid(door, &status, WUNTRACED);
        char stopped = WIFSTOPPED(status) ? 'S' : 'N';
        ::tcsetpgrp(0, ::getpgrp());
        struct termios mode {};
        ::tcgetattr(0, &mode);
        char given = (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) ? 'R' : 'r';
        char both[2] = {stopped, given};
        ignored = ::write(report[1], both, 2);
        ::tcsetpgrp(0, door);
        ::kill(-door, SIGCONT);
        ::waitpid(door, &status, 0);
        char code = WIFEXITED(status) ? static_cast<char>(WEXITSTATUS(status)) : 'K';
        ignored = ::write(report[1], &code, 1);
        (void)ignored;
        ::_exit(0);
    }
    ::close(report[1]);
    std::string screen;
    auto pumpUntil = [&](std::size_t from, std::string_view text, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (screen.find(text, from) != std::string::npos) return true;
            struct pollfd p {
                master, POLLIN, 0
            };
            if (::poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t r = ::read(master, buf, sizeof buf);
                if (r <= 0) break;
                screen.append(buf, static_cast<std::size_t>(r));
            }
        }
        return screen.find(text, from) != std::string::npos;
    };
    auto readReport = [&](std::size_t n) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pumpUntil(screen.size(), "\x01never", 50);
            struct pollfd p {
                report[0], POLLIN, 0
            };
            if (::poll(&p, 1, 0) > 0) {
                char c;
                if (::read(report[0], &c, 1) != 1) break;
                got += c;
            }
        }
        return got;
    };
    std::string pidLine;
    while (pidLine.find('\n') == std::string::npos) {
        std::string c = readReport(1);
        if (c.empty()) break;
        pidLine += c;
    }
    pid_t door = static_cast<pid_t>(std::atoi(pidLine.c_str()));
    ASSERT_GT(door, 0);
    EXPECT_TRUE(pumpUntil(0, "Begin spel", 15000));
    std::size_t mark = screen.size();
    ::kill(door, SIGTSTP);
    EXPECT_EQ(readReport(2), "SR");  // stopped, and the terminal in the shell's mode
    EXPECT_TRUE(pumpUntil(mark, "\x1b[2J", 15000));  // drawn whole again
    EXPECT_TRUE(pumpUntil(mark, "Fortuinvenster", 15000));
    ssize_t w = ::write(master, "4", 1);
    (void)w;
    EXPECT_EQ(readReport(1), std::string(1, '\0'));
    int status = 0;
    ::waitpid(shell, &status, 0);
    ::close(master);
    ::close(report[0]);
}

}  // namespace
