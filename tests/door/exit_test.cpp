/*
 * Checks what the door does on its way out, whichever way the program ends. ExitHandler writes the
 * drop file back, logs a run-time error if there was one, removes the node's activity file and
 * returns to the start directory. EndProgram, RunTimeError, a plain std::exit and EmergencyEnd
 * must all lead to that work. Most of these calls do not return, so the tests build a live session
 * inside a child process and let the parent look at the exit code, the output and the files left
 * on disk.
 */
#include "door/exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

TEST(RunTimeErrorLogText, NumberAndAddressAsTwoGroupsOfFourHexDigits) {
    struct Case {
        int number;
        std::uint32_t address;
        const char* text;
    };
    // The high 16 bits come before the colon and the low 16 bits after it, each padded to four
    // upper-case digits: 0x00120034 becomes 0012:0034.
    const std::vector<Case> cases = {
        {216, 0xFFFF000Bu, "Runtime error 216 at FFFF:000B within door, back to the BBS."},
        {103, 0x00120034u, "Runtime error 103 at 0012:0034 within door, back to the BBS."},
        {2, 0xABCDEF01u, "Runtime error 2 at ABCD:EF01 within door, back to the BBS."},
        {100, 0u, "Runtime error 100 at 0000:0000 within door, back to the BBS."},
    };
    for (const Case& c : cases) EXPECT_EQ(RunTimeErrorLogText(c.number, c.address), c.text);
}

TEST(CodeLocation, IsStableAndCarriesTheLine) {
    // Being constexpr, this also requires that the location can be worked out at compile time.
    constexpr std::uint32_t a = CodeLocation("score_file.cpp", 42);
    EXPECT_EQ(a, CodeLocation("score_file.cpp", 42));
    // The line sits in the low 16 bits. The high 16 depend on the file name, so the same line in
    // another file gives a different value.
    EXPECT_EQ(a & 0xFFFF, 42u);
    EXPECT_NE(a >> 16, CodeLocation("menu.cpp", 42) >> 16);
}

// A live local session in a scratch BBS: its drop file on disk, the log in the
// program directory, a multi-line system with this node's activity file posted.
class ExitPaths : public ::testing::Test {
   protected:
    void SetUp() override {
        start = dir.Subdir("node");
        sys = dir.Subdir("ra");
        prog = dir.Subdir("door");
        elsewhere = dir.Subdir("elsewhere");
        image = bbsfiles::SampleExitInfo();
        // Noise in the uninterpreted bytes, so that a write back which loses them shows in the
        // byte comparison.
        bbsfiles::FillUninterpreted(image, 99);
        Set(image, exitinfo::statusLinePage, 3);
        bbsfiles::WriteExitInfoFile(start + "EXITINFO.BBS", image);
        bbsfiles::WriteTextFile(sys + "UserDoes.1", "Playing\r\n");
    }

    // Run inside the child: the session as start-up leaves it.
    void MakeLiveSession() {
        // Comes first, because it would undo the settings below. Done in the child, it leaves the
        // parent's session untouched.
        bbsfiles::ResetSession(start, sys, prog);
        Set(session.configRa, configra::logFileName, prog + "TEST.LOG");
        Set(session.configRa, configra::multiLine, 1);
        session.exitInfo = image;
        session.exitInfoRead = true;
        session.localMode = true;
        session.doorActive = true;
        session.nodeKnown = true;
        session.activityPath = sys + "UserDoes.1";  // posted by this door at start-up
        // A fresh state has handlerRan false; left true, it would make ExitHandler do nothing.
        exitState = ExitState{};
        // Moves away from the start directory, so that the handler's return to it can be seen.
        platform::ChangeDirectory(elsewhere);
    }

    // Reads from disk in the parent, after the child has ended, so it shows what the child really
    // left behind.
    ExitInfoImage DropFile() const {
        return bbsfiles::ImageFromBytes<ExitInfoImage>(
            bbsfiles::ReadFileBytes(start + "EXITINFO.BBS"));
    }
    std::string Log() const { return bbsfiles::ReadTextFile(prog + "TEST.LOG"); }

    bbsfiles::ScratchDir dir{"exit"};
    std::string start, sys, prog, elsewhere;
    ExitInfoImage image;
};

// The handler counts in the child's copy of this variable, so the child has to print it; the
// parent's stays 0.
int previousCalls = 0;
void PreviousHandler() {
    ++previousCalls;
}

TEST_F(ExitPaths, InactiveDoorOnlyGoesBackToTheStartDirectory) {
    // With no drop file in place, an attempt to write it back would end the child with an error
    // message instead of letting it return.
    bbsfiles::RemoveFile(start + "EXITINFO.BBS");
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        session.doorActive = false;
        session.savedExitHandler = PreviousHandler;
        ExitHandler();
        ExitHandler();  // runs once
        std::printf("%s|%d|%d", platform::CurrentDirectory().c_str(), previousCalls,
                    exitState.handlerRan);
    });
    EXPECT_TRUE(run.returned);
    // The current directory is reported without the trailing slash, hence the shortened path. The
    // two ones say that the earlier handler ran once in spite of two calls, and that handlerRan is
    // set.
    EXPECT_EQ(run.output, start.substr(0, start.size() - 1) + "|1|1");
    EXPECT_FALSE(bbsfiles::FileExistsAt(start + "EXITINFO.BBS"));
    EXPECT_TRUE(bbsfiles::FileExistsAt(sys + "UserDoes.1"));
}

TEST_F(ExitPaths, ActiveDoorWritesBackLogsTheErrorAndRemovesTheActivity) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        // The error state is filled in by hand instead of through RunTimeError, because
        // ExitHandler returns and the child can then still print its results.
        exitState.runTimeError = true;
        exitState.exitCode = 103;
        exitState.errorAddress = 0x00120034;
        ExitHandler();
        std::printf("%s|%u", platform::CurrentDirectory().c_str(), session.languageTextCount);
    });
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, start.substr(0, start.size() - 1) + "|0");
    ExitInfoImage after = DropFile();
    EXPECT_EQ(Get(after, exitinfo::statusLinePage),
              3);  // the page the sysop chose, not the blank one
    // The new time stamp comes from the running clock, so the original's is put in its place;
    // after that, every remaining byte has to match.
    Set(after, exitinfo::timeOfCreation, Get(image, exitinfo::timeOfCreation));
    EXPECT_EQ(after.bytes, image.bytes);
    EXPECT_NE(Log().find("RA01 Runtime error 103 at 0012:0034 within door, back to the BBS.\r\n"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(bbsfiles::FileExistsAt(sys + "UserDoes.1"));
}

int writeBackCalls = 0;
void OtherBbsWriteBack() {
    ++writeBackCalls;
}

TEST_F(ExitPaths, AnotherBbsTypeWritesItsOwnFiles) {
    bbsfiles::Bytes before = bbsfiles::ReadFileBytes(start + "EXITINFO.BBS");
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        // The table entry brings its own write-back function, and bbsIndex 1 has to select it. The
        // entry chosen decides which files are written, so EXITINFO.BBS stays as it was.
        session.bbsTable.push_back(BbsTypeEntry{nullptr, OtherBbsWriteBack, "Other"});
        session.bbsIndex = 1;
        ExitHandler();
        std::printf("%d", writeBackCalls);
    });
    EXPECT_EQ(run.output, "1");
    EXPECT_EQ(bbsfiles::ReadFileBytes(start + "EXITINFO.BBS"), before);
}

struct EndCase {
    const char* name;
    void (*end)();
    int exitCode;
    const char* logText;  // "" when no line is logged
};

void OrderlyEnd() {
    // Sent without a flush, so the text reaches the output only if EndProgram flushes the stream
    // before the process ends.
    std::cout << "unflushed";
    EndProgram(0);
}
void FileError() {
    RunTimeError(103, 0x00120034);
}
void MacroError() {
    TAVO_RUNTIME_ERROR(2);
}

TEST_F(ExitPaths, EveryEndRunsTheHandlerAndExitsWithItsCode) {
    const std::vector<EndCase> cases = {
        {"orderly", OrderlyEnd, 0, ""},
        {"run-time error", FileError, 103,
         "Runtime error 103 at 0012:0034 within door, back to the BBS."},
        {"macro", MacroError, 2, "Runtime error 2 at "},
    };
    for (const EndCase& c : cases) {
        // Log and drop file are renewed for each case. An earlier case's log line or its time
        // limit of 7 would otherwise satisfy the checks below.
        bbsfiles::RemoveFile(prog + "TEST.LOG");
        bbsfiles::WriteExitInfoFile(start + "EXITINFO.BBS", image);
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            MakeLiveSession();
            Set(session.exitInfo, exitinfo::timeLimit, 7);
            c.end();
        });
        EXPECT_FALSE(run.returned) << c.name;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(Get(DropFile(), exitinfo::timeLimit), 7) << c.name;
        if (c.logText[0] == '\0') {
            EXPECT_EQ(Log(), "") << c.name;
        } else {
            EXPECT_NE(Log().find(c.logText), std::string::npos) << c.name << ": " << Log();
        }
        if (c.end == OrderlyEnd) {
            EXPECT_EQ(run.output, "unflushed");
        }
    }
}

TEST_F(ExitPaths, DropFileThatCannotBeWrittenEndsAtOnceWithZero) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        // The directory "gone" is not there, so the write back fails inside the handler.
        session.exitInfoPath = dir.path + "gone/EXITINFO.BBS";
        RunTimeError(101, 0x00010002);
    });
    // The failed write decides the exit code: 0, not the 101 of the error that started the exit.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Error while opening: "), std::string::npos) << run.output;
    // The activity file is not removed: nothing further happens after the message.
    EXPECT_TRUE(bbsfiles::FileExistsAt(sys + "UserDoes.1"));
}

TEST_F(ExitPaths, NormalProgramEndRunsTheHandlerToo) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        Set(session.exitInfo, exitinfo::timeLimit, 9);
        // Without this call std::exit would not lead to the door's handler. The handler has to
        // leave the status alone, so 5 comes out.
        InstallExitPaths();
        std::exit(5);
    });
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(Get(DropFile(), exitinfo::timeLimit), 9);
}

TEST_F(ExitPaths, EmergencyEndWritesTheDropFileBackWhole) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        Set(session.exitInfo, exitinfo::timeLimit, 11);
        ArmEmergencyDropFile();
        // The first argument becomes the exit code; the flag marks a run-time error, so the number
        // and the address appear in the log.
        EmergencyEnd(216, true, 0xFFFF000B);
    });
    EXPECT_EQ(run.exitCode, 216);
    ExitInfoImage after = DropFile();
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 11);
    // The time comes from the running clock, so only its length, as in "09:05", can be checked.
    EXPECT_EQ(Get(after, exitinfo::timeOfCreation).size(), 5u);
    // The handler's second stage ran after the essentials: the error is logged.
    EXPECT_NE(Log().find("Runtime error 216 at FFFF:000B within door, back to the BBS."),
              std::string::npos);
}

TEST_F(ExitPaths, SecondEndRequestDuringTheHandlerStillLeavesAWholeDropFile) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        MakeLiveSession();
        Set(session.exitInfo, exitinfo::timeLimit, 12);
        ArmEmergencyDropFile();
        // ExitHandler does nothing once this is set, so the new time limit can only have been
        // written by EmergencyEnd itself. The log stays empty and the activity file stays in place
        // for the same reason.
        exitState.handlerRan = true;  // as if the handler were under way
        EmergencyEnd(0, false, 0);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Get(DropFile(), exitinfo::timeLimit), 12);
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(bbsfiles::FileExistsAt(sys + "UserDoes.1"));
}

}  // namespace
