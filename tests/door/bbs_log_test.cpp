/*
 * Drives LogLine and compares the log file on disk with the exact bytes expected. The tests put a
 * log name, line style or node number into the global session, call LogLine, and then read the
 * file back or check that it exists. The fixture gives them fresh scratch directories and a fixed
 * clock, so the time stamp is known in advance. Between them they cover how a line is built, how
 * the configured name becomes a path, and what happens when the file is missing or cannot be
 * written.
 */
#include "door/bbs_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

class BbsLogTest : public ::testing::Test {
   protected:
    void SetUp() override {
        sys = dir.Subdir("ra");
        prog = dir.Subdir("door");
        bbsfiles::ResetSession("", sys, prog);
    }
    // The session is global, so it is cleared here to keep this test's settings and paths out of
    // the next one.
    void TearDown() override { bbsfiles::ClearSession(); }

    bbsfiles::ScratchDir dir{"bbslog"};
    std::string sys, prog;
    // Fixes the time at 21 December 1994, 14:03:27, which is where the stamps in the expected
    // lines come from.
    bbsfiles::FixedClock clock{1994, 12, 21, 14, 3, 27};
};

// Style 0 writes date, time and node; the nonzero styles tried, 1 and 0xFF, write the time alone.
// The node is padded to at least two digits but not cut, so 3 gives RA03 and 255 gives RA255.
TEST_F(BbsLogTest, LineInEitherStyle) {
    struct Case {
        std::uint8_t style;
        std::uint8_t node;
        std::string want;
    };
    const std::vector<Case> cases = {
        {0, 1, "> 21-Dec 14:03:27 RA01 Carrier lost.\r\n"},
        {0, 3, "> 21-Dec 14:03:27 RA03 Carrier lost.\r\n"},
        {0, 12, "> 21-Dec 14:03:27 RA12 Carrier lost.\r\n"},
        {0, 255, "> 21-Dec 14:03:27 RA255 Carrier lost.\r\n"},
        {1, 12, "> 14:03:27  Carrier lost.\r\n"},
        {0xFF, 1, "> 14:03:27  Carrier lost.\r\n"},
    };
    for (const Case& c : cases) {
        std::string log = sys + "RA.LOG";
        // The cases share one file and LogLine appends, so without this a case would read the
        // earlier lines as well.
        bbsfiles::RemoveFile(log);
        Set(session.configRa, configra::logFileName, log);
        Set(session.configRa, configra::logStyle, c.style);
        session.nodeNumber = c.node;
        LogLine("Carrier lost.");
        EXPECT_EQ(bbsfiles::ReadTextFile(log), c.want) << int(c.style) << " node " << int(c.node);
    }
}

TEST_F(BbsLogTest, NodeMarkInTheNameAfterUpperCasing) {
    struct Case {
        std::string configured;  // under the scratch directory
        std::uint8_t node;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"RA*N.LOG", 3, "RA3.LOG"},
        {"ra*n.log", 12, "RA12.LOG"},  // upper-cased first, so *n works
        {"*N*N.LOG", 4, "4*N.LOG"},    // only the first mark
        {"NODE*N", 0, "NODE0"},
    };
    for (const Case& c : cases) {
        // The node numbers in the table differ, so each case gets its own directory and cannot
        // find a file left by another.
        std::string logDir = dir.Subdir("LOGS" + std::to_string(c.node));
        Set(session.configRa, configra::logFileName, logDir + c.configured);
        session.nodeNumber = c.node;
        LogLine("x");
        EXPECT_TRUE(bbsfiles::FileExistsAt(logDir + c.written)) << c.configured;
    }
}

TEST_F(BbsLogTest, DosNameUnderTheDriveMap) {
    ::setenv("TAVO_DRIVE_C", dir.path.c_str(), 1);
    // With drive C mapped to the scratch directory, this name leads to its ra subdirectory, the
    // same place as sys, where the line is read back as RA3.LOG.
    Set(session.configRa, configra::logFileName, "C:\\RA\\RA*N.LOG");
    session.nodeNumber = 3;
    LogLine("Carrier lost.");
    ::unsetenv("TAVO_DRIVE_C");
    EXPECT_EQ(bbsfiles::ReadTextFile(sys + "RA3.LOG"), "> 21-Dec 14:03:27 RA03 Carrier lost.\r\n");
}

TEST_F(BbsLogTest, MissingLogIsCreatedAndLaterLinesAppend) {
    std::string log = sys + "RA.LOG";
    bbsfiles::WriteTextFile(sys + "OTHER.LOG", "");
    Set(session.configRa, configra::logFileName, log);
    LogLine("one");
    LogLine("two");
    EXPECT_EQ(bbsfiles::ReadTextFile(log),
              "> 21-Dec 14:03:27 RA01 one\r\n"
              "> 21-Dec 14:03:27 RA01 two\r\n");

    // Text already in the log, written by someone else, must be kept with the new line after it.
    bbsfiles::WriteTextFile(log, "BBS line\r\n");
    LogLine("three");
    EXPECT_EQ(bbsfiles::ReadTextFile(log), "BBS line\r\n> 21-Dec 14:03:27 RA01 three\r\n");
}

TEST_F(BbsLogTest, DefaultNameIsTavoLogInProgramDirectory) {
    LogLine("Keyboard inactivity timeout. User disconnected.");
    EXPECT_EQ(bbsfiles::ReadTextFile(prog + "TAVO.LOG"),
              "> 21-Dec 14:03:27 RA01 Keyboard inactivity timeout. User disconnected.\r\n");
}

TEST_F(BbsLogTest, UnwritableOrNamelessLogLosesTheLineQuietly) {
    Set(session.configRa, configra::logFileName, sys + "NO\\SUCH\\DIR\\RA.LOG");
    LogLine("lost");
    Set(session.configRa, configra::logFileName, sys);  // a directory
    LogLine("lost");
    Set(session.configRa, configra::logFileName, "");
    LogLine("lost");
    // Getting here is the check: the calls returned although there was no file to write to.
    SUCCEED();
}

// The limit of 255 applies to the message before the prefix is added. The line is therefore 12
// characters of prefix, 255 of text and two for the line end, 269 in all.
TEST_F(BbsLogTest, LongMessageIsCutToAText) {
    std::string log = sys + "RA.LOG";
    Set(session.configRa, configra::logFileName, log);
    Set(session.configRa, configra::logStyle, 1);
    LogLine(std::string(400, 'm'));
    EXPECT_EQ(bbsfiles::ReadTextFile(log), "> 14:03:27  " + std::string(255, 'm') + "\r\n");
}

}  // namespace
