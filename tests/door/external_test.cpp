/*
 * Checks how a command line with asterisk codes becomes a program call. SubstituteCommandCodes
 * puts session values in place of the codes and gathers flags, SplitCommandLine cuts the result
 * into program and parameters, and RunExternal goes through the whole run, with either a recording
 * hook or a real process at its end. The tests work on the global session, which both fixtures
 * reset before and after each test. RunExternal also depends on the current directory of the
 * process, so its fixture moves that and puts it back.
 */
#include "door/external.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/key_input.h"
#include "platform/files/files.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
struct EnvSetting {
    EnvSetting(const char* n, std::optional<std::string> value) : name(n) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change. An empty `saved` means the variable was unset, which differs from set
        // to "".
        if (const char* old = std::getenv(n)) saved = old;
        if (value) {
            ::setenv(n, value->c_str(), 1);
        } else {
            ::unsetenv(n);
        }
    }
    ~EnvSetting() {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name;
    std::optional<std::string> saved;
};

class CommandCodes : public ::testing::Test {
   protected:
    void SetUp() override {
        bbsfiles::ResetSession();
        Set(session.exitInfo, exitinfo::baudRate, 2400);
        Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
        Set(session.exitInfo, exitinfo::timeLimit, 17);
        Set(session.exitInfo, exitinfo::userRecordNumber, 7);
        session.nodeNumber = 2;
        session.comPort = 1;
        session.ansiEnabled = true;
    }
    void TearDown() override { bbsfiles::ResetSession(); }

    // As a member it is set before SetUp and undone after TearDown. A test that makes its own
    // COMSPEC setting covers this one, and its destructor uncovers it again first.
    EnvSetting comspec{"COMSPEC", "C:\\COMMAND.COM"};
};

struct CodeCase {
    const char* line;
    const char* want;
    bool keepPort = false;
    bool useHook = false;
    bool clearChat = false;
};

TEST_F(CommandCodes, EachCodeAndWhatStaysAsItIs) {
    // In "**N" the first asterisk has no code letter after it and stays, then the scan goes on at
    // the second one, which gives "*2". "*b*n*t" runs together as 2400, 2 and 17. The codes H, M
    // and # leave no text and only set keepPort, useHook and clearChat.
    const std::vector<CodeCase> cases = {
        {"*C /C DIR", "C:\\COMMAND.COM /C DIR"},
        {"DOOR.EXE *N *T", "DOOR.EXE 2 17"},
        {"*B *G *P *R", "2400 1 1 7"},
        {"*b*n*t", "2400217"},  // letters compare upper-cased
        {"*F/*L", "Jan/Jansen"},
        {"x*Xy", "x*Xy"},  // not a code
        {"end*", "end*"},  // an asterisk that ends the line
        {"*", "*"},
        {"", ""},
        {"**N", "*2"},
        {"*N*", "2*"},
        {"*h DOOR", " DOOR", true},
        {"*M*H*#PROG", "PROG", true, true, true},
        {"*m*#", "", false, true, true},
        {"*!*0*1*A*D!", "!"},
        {"*a*d", ""},
    };
    for (const CodeCase& c : cases) {
        ExternalCommand cmd = SubstituteCommandCodes(c.line);
        EXPECT_EQ(cmd.line, c.want) << c.line;
        EXPECT_EQ(cmd.keepPort, c.keepPort) << c.line;
        EXPECT_EQ(cmd.useHook, c.useHook) << c.line;
        EXPECT_EQ(cmd.clearChat, c.clearChat) << c.line;
    }
}

TEST_F(CommandCodes, InsertedTextIsNotLookedAtAgain) {
    // The first name is "A*N". "*F*N" therefore gives "A*N" plus node 2, and in "*FN" the plain N
    // lands right behind the inserted text without forming a code with it.
    Set(session.exitInfo, exitinfo::userName, "A*N B");
    EXPECT_EQ(SubstituteCommandCodes("*F*N").line, "A*N2");
    EXPECT_EQ(SubstituteCommandCodes("*FN").line, "A*NN");
}

TEST_F(CommandCodes, NumbersAndNames) {
    Set(session.exitInfo, exitinfo::userRecordNumber, -3);
    EXPECT_EQ(SubstituteCommandCodes("*R").line, "0");
    Set(session.exitInfo, exitinfo::baudRate, 0);
    session.ansiEnabled = false;
    // A zero rate and ANSI off each give the digit 0, not an empty text, so the two codes make
    // "00".
    EXPECT_EQ(SubstituteCommandCodes("*B*G").line, "00");
    Set(session.exitInfo, exitinfo::userName, "Cher");
    EXPECT_EQ(SubstituteCommandCodes("*F+*L").line, "Cher+Cher");  // one name is first and last
}

TEST_F(CommandCodes, ReplacementsAreCutTo40AndTheLineTo255) {
    // The path is 5 + 60 = 65 characters, over the limit of 40 for one replacement. Seven
    // replacements would make 7 * 40 = 280, so the limit of 255 for the line must cut as well.
    std::string longShell = "/opt/" + std::string(60, 'x');
    EnvSetting c("COMSPEC", longShell);
    EXPECT_EQ(SubstituteCommandCodes("*C /C").line, longShell.substr(0, 40) + " /C");
    std::string seven = SubstituteCommandCodes("*C*C*C*C*C*C*C").line;
    EXPECT_EQ(seven.size(), 255u);
}

TEST_F(CommandCodes, CommandInterpreterWithoutComspec) {
    EnvSetting c("COMSPEC", std::nullopt);
    {
        // The inner block ends this setting before SHELL is unset below. The order shown is
        // COMSPEC, then SHELL, then /bin/sh.
        EnvSetting s("SHELL", "/bin/zsh");
        EXPECT_EQ(SubstituteCommandCodes("*C").line, "/bin/zsh");
    }
    EnvSetting s("SHELL", std::nullopt);
    EXPECT_EQ(SubstituteCommandCodes("*C").line, "/bin/sh");
}

TEST_F(CommandCodes, CallerTextIsMarked) {
    ExternalCommand cmd = SubstituteCommandCodes("RUN *F *N *L");
    // Each pair holds start and end offsets in the finished line, the end not included. In "RUN
    // Jan 2 Jansen" they are 4 to 7 and 10 to 16. The node number is the door's own value and gets
    // no pair.
    ASSERT_EQ(cmd.callerText.size(), 2u);
    EXPECT_EQ(cmd.line.substr(cmd.callerText[0].first,
                              cmd.callerText[0].second - cmd.callerText[0].first),
              "Jan");
    EXPECT_EQ(cmd.line.substr(cmd.callerText[1].first,
                              cmd.callerText[1].second - cmd.callerText[1].first),
              "Jansen");
}

TEST(SplitCommandLine, ProgramAndParameterText) {
    struct Case {
        const char* line;
        const char* program;
        const char* params;
    };
    // Leading blanks are skipped, but blanks after the program name belong to the parameters
    // except for the first. A line of blanks alone has no program.
    const std::vector<Case> cases = {
        {"C:\\COMMAND.COM /C DIR", "C:\\COMMAND.COM", "/C DIR"},
        {"   DOOR.EXE  2 17", "DOOR.EXE", " 2 17"},  // only the one space after the name goes
        {"DOOR.EXE", "DOOR.EXE", ""},
        {"DOOR.EXE ", "DOOR.EXE", ""},
        {"", "", ""},
        {"    ", "", ""},
    };
    for (const Case& c : cases) {
        CommandSplit s = SplitCommandLine(c.line);
        EXPECT_EQ(s.program, c.program) << c.line;
        EXPECT_EQ(s.params, c.params) << c.line;
    }
}

// ---- RunExternal -----------------------------------------------------------

struct HookSeen {
    int calls = 0;
    std::string program, params, cwd;
    bool clockPaused = false;
    std::uint16_t timeLimitOnDisk = 0;
    std::string exitInfoPath;
};
// The hook returns nothing, so it leaves its findings here. Only exitInfoPath goes the other way:
// SetUp fills it in after clearing the rest.
HookSeen hookSeen;

void RecordingHook(const std::string& program, const std::string& params) {
    ++hookSeen.calls;
    hookSeen.program = program;
    hookSeen.params = params;
    hookSeen.cwd = platform::CurrentDirectory();
    hookSeen.clockPaused = session.clockPaused;
    // The drop file is read before it is overwritten, so the time limit kept here is the one the
    // program would find.
    auto onDisk =
        bbsfiles::ImageFromBytes<ExitInfoImage>(bbsfiles::ReadFileBytes(hookSeen.exitInfoPath));
    hookSeen.timeLimitOnDisk = Get(onDisk, exitinfo::timeLimit);
    // The program gives the caller more time in the drop file.
    Set(onDisk, exitinfo::timeLimit, 99);
    bbsfiles::WriteImageFile(hookSeen.exitInfoPath, onDisk);
}

class RunExternalTest : public ::testing::Test {
   protected:
    void SetUp() override {
        start = dir.Subdir("node");
        sys = dir.Subdir("ra");
        elsewhere = dir.Subdir("elsewhere");
        // Subdir's path ends in a slash, which is cut off for this call; startDirSlash then gets
        // the full form.
        bbsfiles::ResetSession(start.substr(0, start.size() - 1), sys);
        session.startDirSlash = start;
        session.exitInfoPath = start + "EXITINFO.BBS";
        session.localMode = true;
        session.doorActive = true;
        session.exitInfo = bbsfiles::SampleExitInfo();
        Set(session.exitInfo, exitinfo::timeLimit, 30);
        // Set to true so that clearing it, or leaving it, can be seen afterwards.
        Set(session.exitInfo, exitinfo::wantChat, true);
        bbsfiles::WriteExitInfoFile(session.exitInfoPath, session.exitInfo);
        session.exitInfoRead = true;
        hookSeen = HookSeen{};
        hookSeen.exitInfoPath = session.exitInfoPath;
        savedCwd = platform::CurrentDirectory();
        // The run begins outside the start directory; otherwise neither the change to it nor the
        // return would show.
        platform::ChangeDirectory(elsewhere);
    }
    void TearDown() override {
        // Runs before `dir` is destroyed, so the process has left the start directory by then.
        platform::ChangeDirectory(savedCwd);
        bbsfiles::ResetSession();
    }

    bbsfiles::ScratchDir dir{"external"};
    std::string start, sys, elsewhere, savedCwd;
};

TEST_F(RunExternalTest, HookRunsWithTheClockPausedInTheStartDirectoryAndTheDropFileCurrent) {
    session.externalRunHook = RecordingHook;
    keyInput.idleTicks = 500;
    keyInput.idleTicksChecked = 400;
    // Without its codes the line is "  DOOR.EXE  1  x". The split drops the leading blanks and one
    // space after the name, leaving " 1  x".
    RunExternal("  DOOR.EXE *M*# *N  x");

    EXPECT_EQ(hookSeen.calls, 1);
    EXPECT_EQ(hookSeen.program, "DOOR.EXE");
    EXPECT_EQ(hookSeen.params, " 1  x");
    EXPECT_TRUE(hookSeen.clockPaused);
    EXPECT_EQ(hookSeen.cwd + "/", start);
    EXPECT_EQ(hookSeen.timeLimitOnDisk, 30);  // written before the program

    // Afterwards: the program's change read back, the chat wish cleared, the
    // clock and directory as they were, the idle count from zero.
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 99);
    EXPECT_FALSE(Get(session.exitInfo, exitinfo::wantChat));
    EXPECT_FALSE(session.clockPaused);
    EXPECT_EQ(platform::CurrentDirectory() + "/", elsewhere);
    EXPECT_EQ(keyInput.idleTicks, 0);
    EXPECT_EQ(keyInput.idleTicksChecked, 0);
}

TEST_F(RunExternalTest, PausedClockStaysPausedAndChatWishStaysWithoutTheCode) {
    session.externalRunHook = RecordingHook;
    // The earlier state has to come back, so a clock that was already paused must not be started
    // by the run.
    session.clockPaused = true;
    RunExternal("DOOR.EXE *M");
    EXPECT_TRUE(session.clockPaused);
    EXPECT_TRUE(Get(session.exitInfo, exitinfo::wantChat));
}

// A program of the test's that records its arguments.
void WriteRecorder(const std::string& path, const std::string& out) {
    // Each argument gets a line of its own, so the output shows where the arguments were divided.
    // The redirection creates the file even when there are no arguments.
    bbsfiles::WriteScriptFile(path,
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out + "\n");
}

TEST_F(RunExternalTest, ProgramGetsTheParametersAsArgumentsWithoutAShell) {
    WriteRecorder(start + "rec", start + "args.txt");
    Set(session.exitInfo, exitinfo::userName, "Eve $(touch HACKED);`touch HACKED2`");
    // The last name is all that follows the first blank. The line is divided at blanks only, which
    // gives five arguments, and the three blanks after *F add no empty one. A shell would have run
    // the touch commands instead.
    RunExternal("./rec *F   *L *N");
    EXPECT_EQ(bbsfiles::ReadTextFile(start + "args.txt"),
              "Eve\n$(touch\nHACKED);`touch\nHACKED2`\n1\n");
    EXPECT_FALSE(bbsfiles::FileExistsAt(start + "HACKED"));
    EXPECT_FALSE(bbsfiles::FileExistsAt(start + "HACKED2`"));
    EXPECT_FALSE(bbsfiles::FileExistsAt(elsewhere + "HACKED"));
}

TEST_F(RunExternalTest, CallersNameIsNeverTheProgram) {
    WriteRecorder(start + "rec", start + "args.txt");
    // The finished line is "./rec now", which would start the recorder if the text alone counted.
    // The program word comes from the caller's name, so nothing is started and args.txt never
    // appears.
    Set(session.exitInfo, exitinfo::userName, "./rec now");
    RunExternal("*F *L");
    EXPECT_FALSE(bbsfiles::FileExistsAt(start + "args.txt"));
    // The rest of the steps still ran.
    EXPECT_FALSE(session.clockPaused);
    EXPECT_EQ(platform::CurrentDirectory() + "/", elsewhere);
}

TEST_F(RunExternalTest, MissingProgramIsIgnored) {
    // A program that cannot be started raises no error, and the time limit and the directory come
    // out unchanged.
    RunExternal("./no-such-program *N");
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 30);
    EXPECT_EQ(platform::CurrentDirectory() + "/", elsewhere);
}

}  // namespace
