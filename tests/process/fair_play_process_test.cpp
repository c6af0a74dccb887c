// The game's fairness as a caller meets it: cards no clock can foresee, minutes
// that never wrap round, and keys that are only ever the caller's keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/fake_clock.h"
#include "support/xterm_keys.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::MinutesShown;
using doorproc::ScratchNode;

// What the caller is shown of three cards, the door's clock frozen at one instant.
std::string ThreeCardsAtNoon(const ScratchNode& node) {
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    doorproc::AddFakeClock(options.env, "2026-12-22 12:00:00");
    options.env.emplace_back("FAKETIME_DONT_FAKE_MONOTONIC", "1");  // the round's waits still end
    DoorProcess door(options);
    EXPECT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.MarkCaller();
    for (int card = 0; card < 3; ++card) {
        door.TypeCaller("1");
        door.Pump(2900);
    }
    std::string shown = door.callerOutput.substr(door.callerMark);
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
    return shown;
}

// A caller whose clock agrees with the BBS's cannot choose his card: two doors at
// the same instant draw different cards.
TEST(CardsNoClockForesees, TwoDoorsAtTheSameInstantDrawDifferentCards) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    ScratchNode node({"--remote", "--time", "600"});
    ASSERT_TRUE(node.ok);
    std::string first = ThreeCardsAtNoon(node);
    std::string second = ThreeCardsAtNoon(node);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
}

// 65535 minutes left: the sysop's Up key and the cards' prizes keep the count
// there, they never wrap it round to a few minutes.
TEST(MinutesAtTheirBound, NeitherUpNorAPrizeWrapsThem) {
    ScratchNode node({"--remote", "--time", "65535"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    ASSERT_TRUE(door.WaitForLocal("65535"));
    door.TypeLocal(kUp);
    door.Pump(500);
    for (int card = 1; card <= 2; ++card) {
        door.TypeCaller("1");
        door.Pump(2900);
        int shown = MinutesShown(door);
        EXPECT_GE(shown, 65535 - 5 * card) << card;
        EXPECT_LE(shown, 65535) << card;
    }
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    std::uint16_t left =
        Get(bbsfiles::ReadExitInfoFile(node.nodeDir + "EXITINFO.BBS"), exitinfo::timeLimit);
    EXPECT_GE(left, 65535 - 10);
}

// The sysop's Up key on its own: at the bound it gives nothing.
TEST(MinutesAtTheirBound, UpAtTheTopChangesNothing) {
    ScratchNode node({"--remote", "--time", "65535"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeLocal(kUp);
    door.TypeLocal(kUp);
    door.Pump(500);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(Get(bbsfiles::ReadExitInfoFile(node.nodeDir + "EXITINFO.BBS"), exitinfo::timeLimit),
              65535);
}

// Minutes used today at the top of their count: the stop path's 5 keep them there.
TEST(MinutesAtTheirBound, TheStopPathHoldsTheMinutesUsed) {
    ScratchNode node({"--remote", "--elapsed", "32767"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(Get(bbsfiles::ReadExitInfoFile(node.nodeDir + "EXITINFO.BBS"), exitinfo::userElapsed),
              32767);
}

// A telnet subnegotiation that does not end for 1100 bytes and then a "3": all of
// it is dropped up to IAC SE, also when it comes in pieces; the help never opens.
TEST(TelnetSubnegotiationWithoutAnEnd, IsDroppedUpToItsEnd) {
    for (std::size_t piece : {std::size_t{2000}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        ScratchNode node({"--remote"});
        ASSERT_TRUE(node.ok);
        DoorProcess door(node.Options(CallerLink::Telnet));
        ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
        door.MarkCaller();
        std::string wire = "\xFF\xFA\x18" + std::string(1100, 'x') + "3";
        for (std::size_t at = 0; at < wire.size(); at += piece) {
            door.TypeCaller(wire.substr(at, piece));
            door.Pump(piece < 100 ? 1 : 50);
        }
        door.Pump(500);
        EXPECT_EQ(door.callerOutput.find("Tja, er valt", door.callerMark), std::string::npos);
        door.TypeCaller("\xFF");
        door.Pump(20);
        door.TypeCaller(
            "\xF0"
            "4");
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);
        EXPECT_EQ(door.callerOutput.find("Tja, er valt", door.callerMark), std::string::npos);
    }
}

// The time-up text is the last the caller gets before the door hangs up: the door
// holds the line until the link's queue is empty, also when the wait comes from
// inside the heartbeat, whose look at the link may be an old one.
TEST(TheLastTextBeforeAHangUp, WaitsUntilTheCallerHasTakenIt) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    ScratchNode node({"--remote", "--time", "1"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    doorproc::AddFakeClock(options.env, "@2026-12-22 12:00:00 x60");
    options.env.emplace_back("FAKETIME_DONT_FAKE_MONOTONIC", "1");  // the wait's own limit is real
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.callerReading = false;
    ASSERT_TRUE(door.WaitForLocal("limit exceeded -- call back tomorrow."));
    door.Pump(1000);  // the caller takes nothing for a second
    EXPECT_GT(door.CallerUnread(), 0);
    EXPECT_FALSE(door.exited) << "hung up with the text still on its way";
    door.callerReading = true;
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(door.callerOutput.find("Sorry, daily time limit exceeded -- call back tomorrow.\r\n"),
              std::string::npos);
}

}  // namespace
