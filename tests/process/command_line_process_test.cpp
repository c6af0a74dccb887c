// The door's command line as a BBS gives it: help and version, and a bad option
// that must leave the node exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::DoorProcess;
using doorproc::ScratchNode;

TEST(CommandLineProcess, HelpAndVersionPrintAndEndWithZero) {
    struct Case {
        const char* arg;
        const char* text;
    };
    for (const Case& c :
         {Case{"--help", "Usage: fortuinv"}, Case{"--version", "Fortuinvenster V1.00"}}) {
        SCOPED_TRACE(c.arg);
        ScratchNode node;
        ASSERT_TRUE(node.ok);
        doorproc::DoorOptions options = node.Options();
        options.args = {c.arg};
        DoorProcess door(options);
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);
        EXPECT_NE(door.stdOutput.find(c.text), std::string::npos) << door.stdOutput;
        EXPECT_TRUE(door.SysopTerminalRestored());
    }
}

TEST(CommandLineProcess, AnUnknownOptionIsOneLineExitTwoAndTouchesNothing) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(doorproc::CallerLink::Socket);
    options.args = {"/some/where/DOOR32.SYS", "--frobnicate"};
    bbsfiles::Bytes before = bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS"));

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 2);
    // Standard output and error together: the error line and nothing else.
    EXPECT_EQ(door.stdOutput,
              "fortuinv: unknown option '--frobnicate' (fortuinv --help shows the usage)\n");
    EXPECT_EQ(door.localOutput, "");
    EXPECT_EQ(door.callerOutput, "");
    EXPECT_TRUE(door.SysopTerminalRestored());
    EXPECT_EQ(bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS")), before);
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("RA.LOG")));
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.nodeDir + "UserDoes.1"));
}

}  // namespace
