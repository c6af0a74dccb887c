/*
 * Checks how the door finds its files and starts: the lookup of a file in the current or a named
 * directory, then DoorInit, then DoorStartUp. The lookup is tested in this process, so its fixture
 * puts the working directory and the environment back. The start-up stages change process-wide
 * state and may end the program, so they run in a child process. The child reports by printing
 * fields separated by bars, and the parent compares that text with what it expects. In the child,
 * session is reset before any stage runs.
 */
#include "door/startup.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/console_device.h"
#include "console/key_input.h"
#include "door/exit.h"
#include "platform/files/files.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "texts/prompt_texts.h"

namespace {

// An absent value removes the variable, while an empty string sets it to empty. The tables below
// rely on the two being different cases.
void SetEnv(const char* name, std::optional<std::string> value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// The working directory belongs to the whole test process, so each test moves into the scratch
// directory and must leave it again.
class FileHereOrInEnvDirTest : public ::testing::Test {
   protected:
    void SetUp() override {
        here = dir.Subdir("here");
        there = dir.Subdir("there");
        saved = platform::CurrentDirectory();
        platform::ChangeDirectory(here);
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time dir goes away.
    void TearDown() override {
        platform::ChangeDirectory(saved);
        ::unsetenv("TAVOTESTDIR");
    }
    bbsfiles::ScratchDir dir{"findfile"};
    std::string here, there, saved;
};

TEST_F(FileHereOrInEnvDirTest, CurrentDirectoryFirstThenTheNamedDirectory) {
    struct Case {
        const char* name;
        const char* fileHere;   // "" for none
        const char* fileThere;  // "" for none
        std::optional<std::string> env;
        bool found;
    };
    // Subdir's result ends in a separator, which is why names are appended to it directly below.
    // Dropping that last character gives the second form the variable may take.
    const std::string thereNoSlash = there.substr(0, there.size() - 1);
    const std::vector<Case> cases = {
        {"here", "Config.RA", "", std::nullopt, true},
        {"here in other case", "CONFIG.RA", "", std::nullopt, true},
        {"there with separator", "", "Config.RA", there, true},
        {"there without separator", "", "config.ra", thereNoSlash, true},
        {"nowhere, no variable", "", "Config.RA", std::nullopt, false},
        {"nowhere, empty variable", "", "Config.RA", std::string(), false},
        {"not in the named directory", "", "", there, false},
    };
    for (const Case& c : cases) {
        for (const std::string& d : {here, there}) {
            // Clears what the previous case wrote, in the three spellings the table uses. A
            // Config.RA left in the current directory would otherwise make the later "nowhere"
            // cases find a file.
            for (const char* n : {"Config.RA", "CONFIG.RA", "config.ra"})
                bbsfiles::RemoveFile(d + n);
        }
        if (c.fileHere[0]) bbsfiles::WriteTextFile(here + c.fileHere, "x");
        if (c.fileThere[0]) bbsfiles::WriteTextFile(there + c.fileThere, "x");
        SetEnv("TAVOTESTDIR", c.env);
        EXPECT_EQ(FileHereOrInEnvDir("Config.RA", "TAVOTESTDIR"), c.found) << c.name;
    }
}

// ---- DoorInit --------------------------------------------------------------

std::string StateAfterInit() {
    // One line with the fields in a fixed order, so a single string comparison covers them all.
    // The expected text in the DoorInit test must list them in the same order.
    return session.doorOptions + "|" + session.startDir + "|" + session.startDirSlash + "|" +
           session.bbsTable[0].name + "|" + (session.bbsTable[0].writeBack ? "wb" : "-") + "|" +
           std::to_string(session.nodeNumber) + "|" + std::to_string(session.comPort) + "|" +
           (session.clockPaused ? "paused" : "running") + "|" + (hotKeys[16] ? "altq" : "-") + "|" +
           std::to_string(session.videoSegment) + "|" + (session.desqviewPresent ? "dv" : "-");
}

TEST(DoorInit, ReadsTheOptionsAndNotesTheDirectories) {
    bbsfiles::ScratchDir dir("init");
    struct Case {
        std::optional<std::string> upper, lower;
        const char* options;
    };
    // The third case sets both variables to different values: FIRST shows that TAVOOPT wins over
    // tavoopt. With neither set, the options are empty.
    const std::vector<Case> cases = {
        {"nora,x\x84", std::nullopt, "NORA,X\x8E"},  // code page 437 upper-casing
        {std::nullopt, "nora", "NORA"},
        {"first", "second", "FIRST"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            ::setenv("TAVO_LOCAL", "none", 1);
            SetEnv("TAVOOPT", c.upper);
            SetEnv("tavoopt", c.lower);
            platform::ChangeDirectory(dir.path);
            session = SessionRecord{};
            EnvironmentProbe();
            DoorInit();
            // programDir goes last because the parent has no expected value for it. The parent
            // compares the known front part exactly and examines what remains.
            std::string state = StateAfterInit() + "|" + session.programDir;
            std::fputs(state.c_str(), stdout);
        });
        std::string cwd = dir.path.substr(0, dir.path.size() - 1);
        std::string want = std::string(c.options) + "|" + cwd + "|" + cwd +
                           "\\|RA v2.00|wb|1|0|running|altq|47104|-|";
        // Must stop the test here, since substr throws when asked to start beyond the end of a
        // shorter output.
        ASSERT_GE(run.output.size(), want.size());
        EXPECT_EQ(run.output.substr(0, want.size()), want);
        // The program's own directory, up to and including its last separator.
        std::string programDir = run.output.substr(want.size());
        EXPECT_EQ(programDir.back(), '/');
        EXPECT_TRUE(bbsfiles::FileExistsAt(programDir + "fortuinv_tests")) << programDir;
    }
}

// ---- DoorStartUp -----------------------------------------------------------

// What the exit procedure chain sees when a start-up ends the program.
void PrintStateAtExit() {
    // The leading bar marks where the door's own messages end and this report begins. The
    // fatal-message test cuts the output at the first bar, so an expected message may not contain
    // one.
    std::printf("|kind=%d|active=%d|log=%s|bg=%d|chat=%d|sys=%s", static_cast<int>(session.bbsKind),
                session.doorActive ? 1 : 0, Get(session.configRa, configra::logFileName).c_str(),
                Get(session.configRa, configra::statusBackground),
                Get(session.configRa, configra::chatForeground), session.systemDir.c_str());
    std::fflush(stdout);
}

class DoorStartUpTest : public ::testing::Test {
   protected:
    // In the child: the session as the load-time stages leave it, without the
    // terminal and the local console streams, so std::cout is what the test reads.
    void Loaded(const std::string& startDir) {
        session = SessionRecord{};
        exitState = ExitState{};
        platform::ChangeDirectory(startDir);
        // Read back instead of copied from the argument, which the callers pass with a trailing
        // separator. The next line adds its own.
        session.startDir = platform::CurrentDirectory();
        session.startDirSlash = session.startDir + "/";
        session.programDir = prog;
        // Start-up may end the program before DoorStartUp returns, so the report is hooked into
        // the exit chain instead of being printed after the call.
        session.savedExitHandler = PrintStateAtExit;
        ::unsetenv("RA");
    }

    bbsfiles::ScratchDir dir{"startup"};
    // Must stay declared after dir: members are initialised in declaration order, and this one
    // calls dir.Subdir.
    std::string prog = dir.Subdir("door");
};

struct FatalStartCase {
    const char* name;
    const char* options;
    int configVersion;  // 0: no CONFIG.RA
    // The whole output before the first bar, compared byte for byte.
    const char* output;
};

// In the NORA case a CONFIG.RA of version 0x0202 is present, yet the result is the same as with no
// file, so the option switches the detection off. 0x01FF is one below 0x0200, the version the
// tests further down get past detection with.
TEST_F(DoorStartUpTest, FatalDetectionMessagesExactly) {
    const std::vector<FatalStartCase> cases = {
        {"no CONFIG.RA", "", 0, " \xFE No BBS system detected, halting !\r\n"},
        {"NORA", "X NORA", 0x0202, " \xFE No BBS system detected, halting !\r\n"},
        {"version 01FF", "", 0x01FF, " \xFE Incompatible Remote Access version\r\n"},
    };
    for (const FatalStartCase& c : cases) {
        // Each case gets its own directory, so a CONFIG.RA written for one is not found by
        // another.
        std::string start = dir.Subdir(c.name);
        if (c.configVersion != 0) {
            ConfigRaImage config = bbsfiles::SampleConfigRa(start);
            Set(config, configra::version, static_cast<std::uint16_t>(c.configVersion));
            bbsfiles::WriteConfigRaFile(start + "CONFIG.RA", config);
        }
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            Loaded(start);
            session.doorOptions = c.options;
            DoorStartUp();
        });
        EXPECT_EQ(run.exitCode, 0) << c.name;
        // No bar means the exit procedure never printed its report. The cut in the next check
        // would then take the whole output as the message.
        ASSERT_NE(run.output.find('|'), std::string::npos) << c.name << ": " << run.output;
        EXPECT_EQ(run.output.substr(0, run.output.find('|')), c.output) << c.name;
        EXPECT_NE(run.output.find("|kind=2|active=0|"), std::string::npos) << run.output;
    }
}

// A CONFIG.RA of 10 bytes is new enough; everything it does not reach keeps the
// start-up defaults. Found through RA, as its last separator is optional.
TEST_F(DoorStartUpTest, ShortConfigRaFoundThroughRaKeepsTheDefaults) {
    std::string start = dir.Subdir("node");
    std::string ra = dir.Subdir("ra");
    ConfigRaImage config;
    Set(config, configra::version, 0x0200);
    bbsfiles::WriteImageFile(ra + "CONFIG.RA", config, 10);
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        Loaded(start);
        ::setenv("RA", ra.substr(0, ra.size() - 1).c_str(), 1);
        DoorStartUp();  // ends: there is no EXITINFO.BBS
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Error opening EXITINFO.BBS! (READ)"), std::string::npos)
        << run.output;
    // active=1 tells this ending from the failed detections above, which report active=0:
    // CONFIG.RA was accepted and the stop came later, at the drop file.
    EXPECT_NE(run.output.find("|kind=0|active=1|log=" + prog + "TAVO.LOG|bg=7|chat=7|"),
              std::string::npos)
        << run.output;
}

// A program directory too long for the log name's 60 characters: the default log
// is not cut into the name of some other file.
TEST_F(DoorStartUpTest, LongProgramDirectoryLogsBesideTheNode) {
    std::string start = dir.Subdir("node");
    ConfigRaImage config;
    Set(config, configra::version, 0x0200);
    bbsfiles::WriteImageFile(start + "CONFIG.RA", config, 10);
    // The 50 letters, a separator and the 8 characters of TAVO.LOG make 59, so the scratch path in
    // front takes the full name past 60.
    std::string longProg = dir.Subdir(std::string(50, 'p'));
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        Loaded(start);
        // Has to follow Loaded, which sets programDir to the short directory.
        session.programDir = longProg;
        DoorStartUp();
    });
    EXPECT_NE(run.output.find("|log=TAVO.LOG|"), std::string::npos) << run.output;
}

// A whole start on the sample node, as the program's entry runs it.
TEST_F(DoorStartUpTest, SampleNodeComesUpAsALiveSession) {
    // Unlike the tests above, this one goes through EnvironmentProbe and DoorInit instead of
    // Loaded, so the console device and the hooks are checked as the real stages leave them.
    std::string node = dir.Subdir("sample");
    ASSERT_TRUE(doorproc::MakeSampleNode(node, {"--multiline", "--node", "3"}));
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        // A local call needs the sysop's keyboard.
        int master = -1, slave = -1;
        char name[256] = {};
        // Leaving here prints nothing, so the comparison in the parent fails instead of the test
        // passing without a terminal.
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) ::_exit(3);
        ::setenv("TAVO_LOCAL", name, 1);
        ::setenv("RA", node.c_str(), 1);
        platform::ChangeDirectory(node + "NODE3");
        session = SessionRecord{};
        EnvironmentProbe();
        DoorInit();
        DoorStartUp();
        std::string state =
            std::to_string(session.doorActive) + std::to_string(session.localMode) +
            std::to_string(session.exitInfoRead) + std::to_string(session.ansiEnabled) +
            std::to_string(session.avatarEnabled) + "|" + std::to_string(session.nodeNumber) + "|" +
            session.exitInfoPath + "|" +
            (session.shellStartText == "\r\n" + PromptText(72) + "\r\n" ? "shell" : "-") + "|" +
            (session.timeWarningHook == WarnTimeLeft ? "warn" : "-") +
            (session.idleWarningHook == WarnInactivity ? "idle" : "-") +
            (ConsoleDeviceInstalled() ? "dev" : "-");
        std::fputs(state.c_str(), stdout);
        // _exit does not flush stdio buffers, so without this the report could be lost.
        std::fflush(stdout);
        ::_exit(0);  // no exit handler: the files stay as start-up left them
    });
    // The five digits are the flags in the order they were joined: active, local, drop file read
    // and ANSI are on, AVATAR is off. The 3 after the bar is the node number given to
    // MakeSampleNode.
    EXPECT_EQ(run.output, "11110|3|" + node + "NODE3/EXITINFO.BBS|shell|warnidledev");
    // Read after the child has ended; the file's extension is the node number, here 3.
    EXPECT_EQ(bbsfiles::ReadTextFile(node + "UserDoes.3"),
              "Using a door created with TAVO v3.00\r\n");
}

}  // namespace
