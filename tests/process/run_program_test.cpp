// Running another program: the argument split, the PATH lookup, the descriptors
// the program gets, and the door's end signals while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "support/bbs_files.h"

namespace {

TEST(SplitArguments, RunsOfBlanksSeparateAndNoArgumentIsEmpty) {
    struct Case {
        const char* params;
        std::vector<std::string> args;
    };
    // Spaces and tabs both separate, and blanks at either end leave no empty argument: "  2 \t 17
    // " gives "2" and "17". The last case holds characters a shell would act on; they must come
    // through as plain text.
    const std::vector<Case> cases = {
        {"/C DIR", {"/C", "DIR"}},
        {"  2 \t 17  ", {"2", "17"}},
        {"", {}},
        {" \t ", {}},
        {"one", {"one"}},
        {"a;b $(c) `d`", {"a;b", "$(c)", "`d`"}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SplitArguments(c.params), c.args) << c.params;
}

// Google Test builds a new fixture object for each test, so every test has a scratch directory of
// its own and no script or output file carries over.
class ProgramFiles : public ::testing::Test {
   protected:
    void WriteScript(const std::string& name, const std::string& body, mode_t mode = 0755) {
        bbsfiles::WriteScriptFile(dir.File(name), body, mode);
    }
    bbsfiles::ScratchDir dir{"run"};
};

TEST_F(ProgramFiles, FindProgramLooksUpBareNamesOnPathAndTakesPathsAsTheyAre) {
    WriteScript("tool", "exit 0\n");
    WriteScript("plain", "exit 0\n", 0644);
    // Only a non-empty answer is asked for, since the directory that holds sh differs between
    // systems.
    EXPECT_NE(platform::FindProgram("sh"), "");
    EXPECT_EQ(platform::FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(platform::FindProgram(""), "");
    EXPECT_EQ(platform::FindProgram(dir.File("tool")), dir.File("tool"));
    EXPECT_EQ(platform::FindProgram(dir.File("plain")), "");  // not executable
    EXPECT_EQ(platform::FindProgram(dir.path), "");           // a directory

    // PATH belongs to the whole process, so it is put back for the tests that run after this one.
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path + ":/bin").c_str(), 1);
    // The answer is the PATH entry, a slash and the name, joined as they stand.
    EXPECT_EQ(platform::FindProgram("tool"), dir.path + "/tool");
    ::setenv("PATH", savedPath.c_str(), 1);
}

TEST(InheritedLinkFd, OnlyDescriptorLinksHaveOne) {
    struct Case {
        std::optional<std::string> value;
        int fd;
    };
    // Digits alone are not enough: "telnet:99999999" is well formed and still gives -1, the same
    // answer as for a device path, "stdio" or an unset variable.
    const std::vector<Case> cases = {
        {"fd:7", 7}, {"telnet:12", 12}, {"fd:0", 0},   {"/dev/ttyS0", -1},      {"stdio", -1},
        {"fd:", -1}, {"fd:x1", -1},     {"fd:-3", -1}, {"telnet:99999999", -1}, {std::nullopt, -1},
    };
    for (const Case& c : cases) {
        if (c.value) {
            ::setenv("TAVO_COM3", c.value->c_str(), 1);
        } else {
            ::unsetenv("TAVO_COM3");
        }
        EXPECT_EQ(platform::InheritedLinkFd(3), c.fd) << c.value.value_or("(unset)");
    }
    ::unsetenv("TAVO_COM3");
}

TEST_F(ProgramFiles, RunProgramPassesArgumentsAndGivesItsExitStatus) {
    // The script writes one argument per line, so a split "a b", a run "$(x)" or an expanded "*"
    // would each change the file. Status 3 can be confused with neither success nor the -1 of a
    // program that is not there.
    WriteScript("rec", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir.File("args") +
                           "\nexit 3\n");
    EXPECT_EQ(platform::RunProgram(dir.File("rec"), {"a b", "$(x)", "*"}, -1), 3);
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("args")), "a b\n$(x)\n*\n");
    EXPECT_EQ(platform::RunProgram(dir.File("missing"), {}, -1), -1);
}

TEST_F(ProgramFiles, HeadlessProgramHasDevNullAndOnlyTheKeptDescriptor) {
    WriteScript("fds", "readlink /proc/self/fd/0 > " + dir.File("stdin") + "\n" +
                           "for n in $*; do if [ -e /dev/fd/$n ]; then echo $n open; else echo $n "
                           "closed; fi; done > " +
                           dir.File("fds.txt") + "\n");
    // Close-on-exec would normally shut this descriptor in the program, so finding it open there
    // shows that RunProgram passes it on deliberately.
    int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int other = ::open("/dev/null", O_RDONLY);  // not close-on-exec, still not the program's
    // Numbers from 3 up keep both descriptors apart from the standard streams.
    ASSERT_GE(kept, 3);
    ASSERT_GE(other, 3);
    std::vector<std::string> args = {std::to_string(kept), std::to_string(other)};
    platform::RunProgram(dir.File("fds"), args, kept);
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("fds.txt")),
              args[0] + " open\n" + args[1] + " closed\n");
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("stdin")), "/dev/null\n");
    // With -1 nothing is kept: the descriptor that was open in the first run must now be closed
    // too.
    platform::RunProgram(dir.File("fds"), args, -1);
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("fds.txt")),
              args[0] + " closed\n" + args[1] + " closed\n");
    ::close(kept);
    ::close(other);
}

// The actions of a door in a forked child; each ends the child with its own code.
void EndedByTerminate() {
    ::_exit(40);
}
void EndedByHangup() {
    ::_exit(41);
}
void EndedByEmergency(int, bool, std::uint32_t) {
    ::_exit(42);
}

// Called inside the forked child only, so the test runner keeps its own signal handling. The exit
// codes 40, 41 and 42 then tell which action ran.
void InstallTestActions() {
    platform::SignalActions a;
    a.terminate = EndedByTerminate;
    a.hangup = EndedByHangup;
    a.emergency = EndedByEmergency;
    platform::InstallSignalHandlers(a);
}

TEST_F(ProgramFiles, EndRequestWhileAProgramRunsStopsItAndEndsTheDoor) {
    // $PPID is the door's process, which started the script. The exec makes the sleep the program
    // itself, with no shell left around it.
    WriteScript("slow", "kill -TERM $PPID\nexec sleep 30\n");
    auto started = std::chrono::steady_clock::now();
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        InstallTestActions();
        platform::RunProgram(dir.File("slow"), {}, -1);
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 40);
    // Well under the 30 seconds of the sleep: a door that waited for the program to finish would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// SIGINT for the door while a program runs: the program finishes, then the
// door ends in order.
TEST_F(ProgramFiles, AnInterruptLetsTheProgramFinishAndThenEndsTheDoor) {
    // The pause keeps the script running after the signal is sent, so the file it writes
    // afterwards proves that the interrupt did not cut it short.
    WriteScript("int",
                "kill -INT $PPID\nsleep 0.2\necho done > " + dir.File("finished") + "\nexit 4\n");
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        InstallTestActions();
        platform::RunProgram(dir.File("int"), {}, -1);
        ::_exit(1);  // the door must not carry on
    });
    // 40 is the terminate action's code; 1 would mean that RunProgram had returned to its caller.
    EXPECT_EQ(run.exitCode, 40);
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("finished")), "done\n");
}

// A script that starts a background child and returns: the child lives in the
// script's process group and goes when the door ends.
TEST_F(ProgramFiles, ABackgroundChildOfAProgramEndsWithTheDoor) {
    std::string pidFile = dir.File("child.pid");
    WriteScript("bg", "sleep 60 &\necho $! > " + pidFile + "\nexit 0\n");
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        InstallTestActions();
        platform::RunProgram(dir.File("bg"), {}, -1);
        std::string text = bbsfiles::ReadTextFile(pidFile);
        pid_t child = static_cast<pid_t>(std::atoi(text.c_str()));
        // Signal 0 sends nothing and only asks whether the process exists. Code 2 keeps this
        // failure apart from a normal end.
        if (child <= 0 || ::kill(child, 0) != 0) ::_exit(2);  // alive after the script returned
        platform::EndProgramGroups();
        ::_exit(0);
    });
    EXPECT_EQ(run.exitCode, 0);
    // Read again from the file, because what the forked door stored in its variables never reaches
    // this process.
    pid_t child = static_cast<pid_t>(std::atoi(bbsfiles::ReadTextFile(pidFile).c_str()));
    // Text without a number gives 0, which names no process to look up, and the check below would
    // then prove nothing.
    ASSERT_GT(child, 0);
    // Reparented to init, which may be slow to reap it: a zombie counts as gone.
    auto running = [&] {
        // The state letter follows the name in parentheses, as in "123 (sleep) S 1": the last ')'
        // is at 10 and the S at 12. Searching from the end copes with a name that holds a ')'
        // itself. Text without one counts as gone.
        std::string stat = bbsfiles::ReadTextFile("/proc/" + std::to_string(child) + "/stat");
        std::size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    };
    // Shorter than the child's 60-second sleep, so a child that was never stopped cannot pass by
    // finishing on its own.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < end) ::usleep(20000);
    EXPECT_FALSE(running()) << "the background child " << child << " survived";
}

}  // namespace
