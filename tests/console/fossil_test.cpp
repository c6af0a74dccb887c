// The FOSSIL functions over real links: a socket pair (fd:N) and a pty.
#include "console/fossil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/link/link.h"
#include "records/session.h"
#include "support/bbs_files.h"
#include "support/link_fixture.h"

namespace {

using linktest::CallerPty;
using linktest::CallerSocket;
using linktest::Show;

// Sends and receives through the FOSSIL calls while the test holds the caller's end of a real
// socket pair or pty, then compares what arrives with the return values, status bits, timing and
// the send hook's record. In nearly every test the caller's end is created first and OpenCom1 then
// opens the link onto it. Flags in the global session steer sending, so the fixture resets that
// record before and after a test. Openings that must fail run in a child process, because there
// FossilInit ends the process instead of returning.
std::string hooked;
// Appends to a global because the hook is a plain function pointer without context. SetUp clears
// the record, and a test that sends in several rounds has to clear it again itself.
void RecordHook(std::uint8_t b) {
    hooked += static_cast<char>(b);
}

class FossilTest : public ::testing::Test {
   protected:
    void SetUp() override {
        linktest::ResetDoor(false);
        hooked.clear();
    }
    // FossilDeinit may run here a second time, since some tests have already released the link; it
    // must cope with nothing being open. Unsetting TAVO_COM1 keeps one test's link setting from
    // reaching the next.
    void TearDown() override {
        FossilDeinit();
        linktest::ResetDoor(false);
        unsetenv("TAVO_COM1");
    }
    // Opens COM1 as the start-up does.
    void OpenCom1() {
        // Ports count from zero, so 0 is COM1. The caller's end has to exist before this runs, or
        // there is nothing to open.
        SetComPort(0);
        ASSERT_TRUE(FossilInit());
        ASSERT_TRUE(platform::LinkIsOpen());
    }
};

// Without a port FossilInit still returns true but opens no link. The caller has bytes waiting, so
// the false and 0 answers show that the socket is not consulted at all.
TEST_F(FossilTest, WithoutAPortNothingReachesTheLink) {
    CallerSocket caller;
    caller.Send("waiting");
    EXPECT_EQ(CurrentComPort(), kNoPort);
    EXPECT_TRUE(FossilInit());
    EXPECT_FALSE(platform::LinkIsOpen());
    EXPECT_EQ(FossilStatus(), 0);
    EXPECT_FALSE(FossilCarrier());
    EXPECT_FALSE(FossilByteReady());
    EXPECT_EQ(FossilReceiveByte(), 0);
    FossilSendString("lost");
    FossilWaitSent();
    FossilPurgeOutput();
    FossilSetDtr(false);
    FossilDeinit();
    EXPECT_EQ(caller.Receive(50), "");
    // The caller's end is untouched: no hang-up reached it.
    ASSERT_EQ(write(caller.door, "ok", 2), 2);
    EXPECT_EQ(caller.Receive(), "ok");
}

// One combination of the three session settings that steer sending. What the hook sees and what
// the caller gets are kept apart because they differ: in local mode the hook sees "abc" and the
// caller gets nothing.
struct SendCase {
    const char* name;
    bool remoteOutputOff;
    bool localMode;
    bool hook;
    std::string hookSees;
    std::string callerGets;
};

TEST_F(FossilTest, SendingFollowsOutputOffHookCarrierAndLocalMode) {
    const std::vector<SendCase> cases = {
        {"plain", false, false, false, "", "abc"},
        {"hook sees every byte", false, false, true, "abc", "abc"},
        {"output off: not even the hook", true, false, true, "", ""},
        {"local mode: only the hook", false, true, true, "abc", ""},
    };
    for (const SendCase& c : cases) {
        // A fresh socket and a new opening per row keep bytes left over from one row out of the
        // next.
        CallerSocket caller;
        OpenCom1();
        hooked.clear();
        session.remoteOutputOff = c.remoteOutputOff;
        session.localMode = c.localMode;
        session.sendCharHook = c.hook ? RecordHook : nullptr;
        FossilSendString("abc");
        FossilStatus();
        EXPECT_EQ(hooked, c.hookSees) << c.name;
        // A row that expects silence has to sit out its whole wait, so it gets the shorter one.
        EXPECT_EQ(caller.Receive(c.callerGets.empty() ? 50 : 500), c.callerGets) << c.name;
        FossilDeinit();
        session = SessionRecord{};
    }
}

TEST_F(FossilTest, TheHookRunsBeforeTheCarrierCheck) {
    CallerSocket caller;
    OpenCom1();
    // The line is dead before the first byte is sent, yet the hook must still see all three. A
    // carrier check placed ahead of the hook would leave the record empty.
    caller.HangUp();
    session.sendCharHook = RecordHook;
    FossilSendString("xyz");
    EXPECT_EQ(hooked, "xyz");
    EXPECT_FALSE(FossilCarrier());
}

// Carrier goes at the third byte: the rest of the string is dropped byte by byte.
TEST_F(FossilTest, CarrierLostInTheMiddleOfAString) {
    CallerSocket caller;
    OpenCom1();
    // A static can be used by a lambda without capturing it, and a lambda without captures is what
    // converts to the plain function pointer of the hook. The separate assignment below restarts
    // the count if the test runs again in the same process.
    static int count;
    count = 0;
    session.sendCharHook = [](std::uint8_t) {
        // The hook runs before the byte's own carrier check, so the third byte
        // already meets a dead line.
        if (++count == 3) FossilSetDtr(false);
    };
    FossilSendString("abcdef");
    // Bytes a and b pass while the count is 1 and 2. At c the hook lowers DTR before the carrier
    // check, so c to f are dropped.
    EXPECT_EQ(caller.Receive(), "ab");
    EXPECT_TRUE(linktest::SeesHangUp(caller.caller));
    EXPECT_FALSE(FossilCarrier());
}

TEST_F(FossilTest, OutputOffKeepsTheCallersBytesInTheLink) {
    CallerSocket caller;
    OpenCom1();
    caller.Send("k");
    // With output off, FossilByteReady answers false even though 'k' has been sent. The byte must
    // not be thrown away meanwhile: once the flag is cleared it has to come out.
    session.remoteOutputOff = true;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(FossilByteReady());
        platform::LinkWaitInput(10000);
    }
    session.remoteOutputOff = false;
    bool ready = false;
    // The assignment inside the condition ends the loop at the first ready answer, and the 50
    // tries bound it if the byte never shows up.
    for (int i = 0; i < 50 && !(ready = FossilByteReady()); ++i) platform::LinkWaitInput(10000);
    ASSERT_TRUE(ready);
    EXPECT_EQ(FossilReceiveByte(), 'k');
}

TEST_F(FossilTest, StatusBits) {
    CallerSocket caller;
    OpenCom1();
    EXPECT_EQ(FossilStatus(), kStatusCarrier | kStatusTransmitterEmpty);
    caller.Send("x");
    platform::LinkWaitInput(500000);
    EXPECT_EQ(FossilStatus(), kStatusCarrier | kStatusTransmitterEmpty | kStatusDataReady);
    EXPECT_EQ(FossilReceiveByte(), 'x');
    FossilSendByte('y');
    // The transmitter counts as empty only when the caller has read the output, not when the link
    // has accepted it. Reading 'y' brings the bit back.
    EXPECT_EQ(FossilStatus(), kStatusCarrier);  // with the caller's side, not read yet
    EXPECT_EQ(caller.Receive(), "y");
    EXPECT_EQ(FossilStatus(), kStatusCarrier | kStatusTransmitterEmpty);

    // Output the link cannot take yet: the transmitter is not empty.
    std::size_t sent = 0;
    // Unread output clears the bit, as 'y' showed, so few blocks are needed. The ten million limit
    // ends the loop if the bit never clears.
    while ((FossilStatus() & kStatusTransmitterEmpty) && sent < 10000000) {
        FossilSendString(std::string(1000, 'f'));
        sent += 1000;
    }
    EXPECT_EQ(FossilStatus(), kStatusCarrier);
    std::string got;
    // FossilWaitSent blocks until the caller has read, so the reading has to happen on another
    // thread. Its result is looked at only after the join.
    std::thread reader([&] { got = linktest::ReadExactly(caller.caller, sent); });
    FossilWaitSent();
    reader.join();
    EXPECT_EQ(got.size(), sent);
    EXPECT_EQ(FossilStatus(), kStatusCarrier | kStatusTransmitterEmpty);
    caller.HangUp();
    EXPECT_EQ(FossilStatus() & kStatusCarrier, 0);
}

TEST_F(FossilTest, WaitSentEndsWhenAllIsReadOrTheCallerGoes) {
    {
        CallerSocket caller;
        OpenCom1();
        std::string text(100000, 'w');
        std::string got;
        std::thread reader([&] { got = linktest::ReadExactly(caller.caller, text.size()); });
        FossilSendString(text);
        FossilWaitSent();
        EXPECT_NE(FossilStatus() & kStatusTransmitterEmpty, 0);
        reader.join();
        EXPECT_EQ(got.size(), text.size());
        // Releases the first link so that the second half starts on a new socket.
        FossilDeinit();
    }
    {
        CallerSocket caller;
        OpenCom1();
        FossilSendString(std::string(1000, 'n'));  // never read
        std::thread hangUp([&] {
            // The pause gives the main thread time to enter FossilWaitSent, so the hang-up
            // interrupts a wait already in progress.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shutdown(caller.caller, SHUT_RDWR);
        });
        auto t0 = std::chrono::steady_clock::now();
        FossilWaitSent();
        // The bound lies below the 2500 ms that the next test demands of the stall limit, so a
        // wait ended by that limit instead of by the hang-up would fail here.
        EXPECT_LT(linktest::MillisSince(t0), 2000.0);
        hangUp.join();
    }
}

// A caller who stays connected but takes nothing holds the wait only a few seconds.
TEST_F(FossilTest, WaitSentGivesUpOnACallerWhoTakesNothing) {
    CallerSocket caller;
    OpenCom1();
    FossilSendString(std::string(1000, 'n'));
    auto t0 = std::chrono::steady_clock::now();
    FossilWaitSent();
    double ms = linktest::MillisSince(t0);
    // The lower bound proves that the wait really held on for the caller; the upper one that it
    // gave up by itself.
    EXPECT_GE(ms, 2500.0);
    EXPECT_LT(ms, 20000.0);
    EXPECT_NE(FossilStatus() & kStatusCarrier, 0);

    // Giving up neither drops the carrier nor discards output: the full 1000 bytes are still there
    // to read.
    EXPECT_EQ(caller.Receive().size(), 1000u);
}

TEST_F(FossilTest, PurgeDropsWaitingOutputAndBreaksWhenModemRaSaysSo) {
    CallerPty pty;
    OpenCom1();
    FossilSendString("purged");
    auto t0 = std::chrono::steady_clock::now();
    FossilPurgeOutput();
    EXPECT_LT(linktest::MillisSince(t0), 400.0);  // no break: well short of the two 250 ms waits
    FossilSendString("kept");
    FossilWaitSent();
    EXPECT_EQ(pty.Receive(), "kept");

    // With the switch on, the purge also sends a break around two 250 ms waits, 500 ms together;
    // 490 allows for a little timer slack. The purge without a break had to stay under 400 ms.
    Set(session.modemRa, modemra::breakSwitch, 1);
    t0 = std::chrono::steady_clock::now();
    FossilPurgeOutput();
    double ms = linktest::MillisSince(t0);
    EXPECT_GE(ms, 490.0);
    EXPECT_LT(ms, 2000.0);
}

// Raising DTR leaves an existing carrier alone; lowering it hangs up at once, before any release.
// FossilDeinit must then still work on the dead link.
TEST_F(FossilTest, LoweringDtrHangsUpAndReleaseThenLetsGo) {
    CallerSocket caller;
    OpenCom1();
    EXPECT_TRUE(FossilCarrier());
    FossilSetDtr(true);
    EXPECT_TRUE(FossilCarrier());
    FossilSetDtr(false);
    EXPECT_FALSE(FossilCarrier());
    EXPECT_TRUE(linktest::SeesHangUp(caller.caller));
    FossilDeinit();
    // The number may be handed out again by the system once it is closed, so the caller object
    // must not keep it.
    caller.door = -1;  // closed by the release after the hang-up
}

// Releasing the link must not hang up: the same socket is opened again and the caller reads both
// texts as one stream.
TEST_F(FossilTest, DeinitThenInitAgainAsAroundAnExternalProgram) {
    CallerSocket caller;
    OpenCom1();
    FossilSendString("before ");
    FossilDeinit();
    EXPECT_FALSE(platform::LinkIsOpen());
    OpenCom1();
    // The caller reads while the door waits, as a terminal does: the wait then
    // ends when all is taken, not at its stall limit.
    std::string got;
    std::thread reader([&] {
        // The text may arrive in several pieces, so pieces are joined until "after" shows up, for
        // at most ten reads.
        for (int i = 0; i < 10 && got.find("after") == std::string::npos; ++i) {
            got += caller.Receive();
        }
    });
    FossilSendString("after");
    FossilWaitSent();
    reader.join();
    EXPECT_EQ(got, "before after");
}

// One start-up that must fail: the port for SetComPort and the value of TAVO_COM1, both of which
// have to be in place before FossilInit.
struct InitFailure {
    const char* name;
    std::uint16_t port;
    std::string com1;  // empty: unset
};

TEST_F(FossilTest, ALinkThatCannotBeOpenedIsTheMissingDriver) {
    int pipeFds[2];
    // A pipe gives a valid open descriptor that is not a socket, so the telnet row fails over the
    // kind of descriptor and not over a bad number. It stays open until the last row has run.
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::vector<InitFailure> cases = {
        {"missing device", 0, "/nonexistent/ttyS0"},
        {"garbage descriptor", 0, "fd:twelve"},
        {"telnet on a pipe", 0, "telnet:" + std::to_string(pipeFds[0])},
        {"remote caller on COM0 (port 0xFFFF)", 0xFFFF, ""},
    };
    for (const InitFailure& c : cases) {
        if (c.com1.empty()) {
            unsetenv("TAVO_COM1");
        } else {
            setenv("TAVO_COM1", c.com1.c_str(), 1);
        }
        // The child inherits the environment set just above. Its exit code is 0 even for this
        // failure, so it is `returned` being false that shows FossilInit did not come back.
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            SetComPort(c.port);
            FossilInit();
        });
        EXPECT_FALSE(run.returned) << c.name;
        EXPECT_TRUE(run.exited) << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(Show(run.output), Show("Unable to initialize fossil driver!!\r\n\a\a\a"))
            << c.name;
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
