// The caller's minutes running out as the BBS counts them, with the door's clock
// run sixty times fast by libfaketime: a minute of the call is a second here.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/fake_clock.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

TEST(TimeLimitProcess, WarnsAtTwoAndOneMinuteAndEndsTheCallAtZero) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    ScratchNode node({"--remote", "--time", "3", "--elapsed", "10"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Pty);
    doorproc::AddFakeClock(options.env, "@2026-12-22 12:00:00 x60");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("WARNING -- Time remaining: 2 minutes!\a\r\n"));
    ASSERT_TRUE(door.WaitForCaller("WARNING -- Time remaining: 1 minutes!\a\r\n"));
    ASSERT_TRUE(door.WaitForCaller("Sorry, daily time limit exceeded -- call back tomorrow.\r\n"));
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);

    ExitInfoImage after = bbsfiles::ImageFromBytes<ExitInfoImage>(
        bbsfiles::ReadFileBytes(node.nodeDir + "EXITINFO.BBS"));
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 0);
    EXPECT_EQ(Get(after, exitinfo::userElapsed), 13);
    // Three minutes of 1092 ticks are a little under 180 seconds after the start.
    std::string written = Get(after, exitinfo::timeOfCreation);
    EXPECT_TRUE(written == "12:02" || written == "12:03") << written;
}

// Idle at the menu over midnight, when the tick count starts again at 0: the
// door's waits still end on time and the minutes still run out.
TEST(TimeLimitProcess, AnIdleCallOverMidnightStillRunsOutOnTime) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    ScratchNode node({"--remote", "--time", "3"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    doorproc::AddFakeClock(options.env, "@2026-12-22 23:59:20 x60");
    auto t0 = std::chrono::steady_clock::now();
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("WARNING -- Time remaining: 2 minutes!\a\r\n"));
    ASSERT_TRUE(door.WaitForCaller("WARNING -- Time remaining: 1 minutes!\a\r\n"));
    ASSERT_TRUE(door.WaitForCaller("Sorry, daily time limit exceeded -- call back tomorrow.\r\n"));
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    // Three minutes at sixty times: about three seconds, the one over midnight too.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 8.0);
    ExitInfoImage after = bbsfiles::ImageFromBytes<ExitInfoImage>(
        bbsfiles::ReadFileBytes(node.nodeDir + "EXITINFO.BBS"));
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 0);
    std::string written = Get(after, exitinfo::timeOfCreation);
    EXPECT_TRUE(written == "00:02" || written == "00:03") << written;
}

}  // namespace

namespace {

TEST(TimeLimitProcess, AnIdleCallerIsWarnedAfterThreeMinutesAndCutOffAfterFour) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    ScratchNode node({"--remote", "--time", "60"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Pty);
    doorproc::AddFakeClock(options.env, "@2026-12-22 12:00:00 x60");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("You are about to be disconnected for inactivity!\a\r\n"));
    ASSERT_TRUE(door.WaitForCaller("* User Inactivity Timeout, Disconnecting *\a\r\n"));
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    std::string log = bbsfiles::ReadTextFile(node.File("RA.LOG"));
    EXPECT_NE(log.find(" RA01 Keyboard inactivity timeout. User disconnected.\r\n"),
              std::string::npos)
        << log;
    // Four minutes of the call were counted meanwhile.
    ExitInfoImage after = bbsfiles::ImageFromBytes<ExitInfoImage>(
        bbsfiles::ReadFileBytes(node.nodeDir + "EXITINFO.BBS"));
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 56);
}

}  // namespace
