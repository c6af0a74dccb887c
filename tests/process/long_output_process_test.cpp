// A long ANSI screen shown to the caller through the sysop's Alt-F1 "#BIG.ANS":
// a stop key ends it, a caller who goes ends the call, the sysop watches it as
// it goes, and a caller who stops reading still has the call ended by the clock
// and by the sysop's keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/fake_clock.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

constexpr char kAltF1[] = "\x1b[1;3P";
// Numbered lines in colour, about `bytes` long.
std::string BigAnsiScreen(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 100);
    for (int line = 0; text.size() < bytes; ++line) {
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      "\x1b[1;%dmLINE %07d \x1b[0;37mthe quick brown fox jumps\r\n", 31 + line % 7,
                      line);
        text += buf;
    }
    return text;
}

double MillisSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct LongOutput : ::testing::Test {
    // A node whose sysop key Alt-F1 shows BIG.ANS to a caller who pages nothing.
    void Start(std::vector<std::string> args, std::size_t bytes,
               CallerLink link = CallerLink::Socket,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        for (const char* a : {"--remote", "--sysop-key", "1=#BIG.ANS", "--screen-length", "0"})
            args.push_back(a);
        node = std::make_unique<ScratchNode>(args);
        ASSERT_TRUE(node->ok);
        screen = BigAnsiScreen(bytes);
        bbsfiles::WriteTextFile(node->File("BIG.ANS"), screen);
        doorproc::DoorOptions options = node->Options(link);
        for (const auto& e : env) options.env.push_back(e);
        door = std::make_unique<DoorProcess>(options);
        ASSERT_TRUE(door->WaitForCaller("Begin spel"));
        door->MarkCaller();
        door->TypeLocal(kAltF1);
        ASSERT_TRUE(door->WaitForCaller("LINE 0000100"));
    }
    // Collects until neither side has sent anything for `quietMs`.
    void PumpUntilQuiet(int quietMs, int limitMs) {
        auto t0 = std::chrono::steady_clock::now();
        std::size_t seen = door->callerOutput.size() + door->localOutput.size();
        auto lastChange = t0;
        while (MillisSince(t0) < limitMs && MillisSince(lastChange) < quietMs) {
            door->Pump(20);
            std::size_t now = door->callerOutput.size() + door->localOutput.size();
            if (now != seen) {
                seen = now;
                lastChange = std::chrono::steady_clock::now();
            }
        }
    }
    std::string CallerSawOfTheScreen() const { return door->callerOutput.substr(door->callerMark); }

    std::unique_ptr<ScratchNode> node;
    std::unique_ptr<DoorProcess> door;
    std::string screen;
};

TEST_F(LongOutput, AStopKeyEndsTheDisplayAndTheDoorGoesOn) {
    Start({}, 8 << 20);
    // Typed while the door waits for a caller who has stopped reading for a moment.
    door->callerReading = false;
    door->TypeCaller("s");
    door->Pump(300);
    door->callerReading = true;
    auto t0 = std::chrono::steady_clock::now();
    PumpUntilQuiet(500, 20000);
    EXPECT_LT(MillisSince(t0), 10000.0);
    // What the kernel and the door's buffer held at the key, not the rest of the screen.
    EXPECT_LT(CallerSawOfTheScreen().size(), screen.size() / 2);
    EXPECT_EQ(screen.compare(0, 64, CallerSawOfTheScreen(), 0, 64), 0);
    door->TypeCaller("4");  // back at the menu: the game stops
    ASSERT_TRUE(door->WaitExit());
    EXPECT_EQ(door->exitCode, 0);
}

TEST_F(LongOutput, ACallerWhoGoesDuringTheDisplayEndsTheCallAndGetsNothingAfter) {
    Start({}, 16 << 20);
    door->CallerStopsSending();
    ASSERT_TRUE(door->WaitExit(20000));
    EXPECT_EQ(door->exitCode, 0);
    EXPECT_NE(bbsfiles::ReadTextFile(node->File("RA.LOG")).find("Carrier lost."),
              std::string::npos);
    // What came is the start of the screen and nothing else: no byte once the
    // door knew the caller had gone.
    std::string saw = CallerSawOfTheScreen();
    EXPECT_LT(saw.size(), screen.size());
    EXPECT_TRUE(screen.compare(0, saw.size(), saw) == 0) << saw.size() << " bytes";
}

// The caller takes a few reads every 50 ms (well under a MB a second), so the
// display lasts far longer than the test however fast the door is; the sysop's
// terminal is drawn all along, not only at the end.
TEST_F(LongOutput, TheSysopWatchesALongDisplayAsItGoes) {
    Start({}, 16 << 20);
    int updates = 0;
    std::size_t shown = door->localOutput.size();
    auto t0 = std::chrono::steady_clock::now();
    while (MillisSince(t0) < 2500) {
        door->callerReading = true;
        door->PumpReads(8);
        door->callerReading = false;
        door->Pump(50);
        if (door->localOutput.size() != shown) {
            ++updates;
            shown = door->localOutput.size();
        }
    }
    door->callerReading = true;
    EXPECT_LT(CallerSawOfTheScreen().size(), screen.size()) << "the display ended too soon to tell";
    EXPECT_GE(updates, 10);
    EXPECT_NE(door->localOutput.find("LINE 00"), std::string::npos);
}

// A caller who stays connected but reads nothing: the time limit and the
// inactivity limit still end the call, and the door's last wait for its output
// to leave is bounded. The clock runs sixty times fast.
struct StalledCase {
    const char* name;
    const char* minutes;
    const char* logLine;  // empty: none expected
};
// The case's name in test output, not its bytes.
void PrintTo(const StalledCase& c, std::ostream* os) {
    *os << c.name;
}

class CallerStopsReading : public LongOutput, public ::testing::WithParamInterface<StalledCase> {};

TEST_P(CallerStopsReading, TheClockStillEndsTheCall) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    const StalledCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> env;
    doorproc::AddFakeClock(env, "@2026-12-22 12:00:00 x60");
    Start({"--time", c.minutes}, 8 << 20, CallerLink::Socket, env);
    door->callerReading = false;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(door->WaitExit(60000));
    EXPECT_EQ(door->exitCode, 0);
    EXPECT_LT(MillisSince(t0), 30000.0);
    std::string log = bbsfiles::ReadTextFile(node->File("RA.LOG"));
    if (*c.logLine) {
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Carrier lost."), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Door, CallerStopsReading,
    ::testing::Values(StalledCase{"TimeLimit", "2", ""},
                      StalledCase{"Inactivity", "60",
                                  "Keyboard inactivity timeout. User disconnected."}),
    [](const ::testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The sysop's keys and carrier loss still reach the door while a caller who
// reads nothing holds its output back: Alt-Q ends the door (its last wait for
// the output to leave is bounded), Alt-H hangs the caller up, and a caller who
// hangs up himself is seen to have gone.
struct StalledEndCase {
    const char* name;
    const char* key;      // empty: the caller hangs up
    const char* logLine;  // empty: none expected
};
// The case's name in test output, not its bytes.
void PrintTo(const StalledEndCase& c, std::ostream* os) {
    *os << c.name;
}

class StalledCallerEnds : public ::testing::TestWithParam<StalledEndCase> {};

TEST_P(StalledCallerEnds, BySysopKeyOrCarrierLoss) {
    const StalledEndCase& c = GetParam();
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    // The sysop looks at the top ten and back, again and again, for a caller who
    // reads nothing: the door's output fills the link and the door waits for room.
    door.callerReading = false;
    std::string keys;
    for (int i = 0; i < 60; ++i) keys += "2 ";
    door.TypeLocal(keys);
    std::size_t shown = 0;
    for (int i = 0; i < 20 && door.localOutput.size() != shown; ++i) {
        shown = door.localOutput.size();
        door.Pump(500);
    }
    ASSERT_GT(door.CallerUnread(), 64 << 10) << "the link never filled";

    if (*c.key) {
        door.TypeLocal(c.key);
    } else {
        door.HangUpCaller();
    }
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(door.WaitExit(30000));
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_LT(MillisSince(t0), 15000.0);
    std::string log = bbsfiles::ReadTextFile(node.File("RA.LOG"));
    if (*c.logLine) {
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Door, StalledCallerEnds,
                         ::testing::Values(StalledEndCase{"AltQ", "\x1bq", ""},
                                           StalledEndCase{"AltH", "\x1bh", "Carrier lost."},
                                           StalledEndCase{"CallerHangsUp", "", "Carrier lost."}),
                         [](const ::testing::TestParamInfo<StalledEndCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
