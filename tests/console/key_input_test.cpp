// Key input: the two queues and their merge, the sysop's keyboard with hot keys
// and status-line keys, the caller's bytes through a real link, and inactivity
// with a clock the test moves.
#include "console/key_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/console_device.h"
#include "console/fossil.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "support/bbs_files.h"
#include "support/link_fixture.h"
#include "texts/prompt_texts.h"

namespace {

using linktest::CallerSocket;
using linktest::Show;

// Feeds keys in from the sysop's side and the caller's side and checks what GetKey, PollInput and
// the related calls make of them. PollInput moves keys from the faked keyboard or the link into
// two queues, and GetKey takes them out, local ones first unless a caller's extended key is half
// read. Tests fill the queues directly, type on the fake keyboard or send through a real socket,
// and move the clock themselves when idle time matters. Calls that must end the process run in a
// child, judged by its exit, the caller's socket and the log.
bool SameCells(const std::array<platform::Cell, platform::kScreenCols * platform::kScreenRows>& a,
               const std::array<platform::Cell, platform::kScreenCols * platform::kScreenRows>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
    }
    return true;
}
using linktest::TypeLocal;
using linktest::TypeLocalScan;

// Goes round PollInput and writes straight into the ring. The index wraps by itself: from 254,
// three bytes land in 254, 255 and 0. Nothing checks for a full queue, so the caller must stay
// within 255 bytes.
void Queue(KeyQueue& q, std::initializer_list<int> bytes) {
    for (int b : bytes) q.bytes[q.write++] = static_cast<std::uint8_t>(b);
}

// Appending byte by byte keeps the NULs that start extended keys; a string built from a plain
// literal would stop at the first one.
std::string Keys(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

std::string TakeKeys(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(GetKey());
    return s;
}

// Walks a copy of the read index, so the queue keeps its keys. The 8-bit index wraps along with
// the ring, and comparing with != instead of < lets it pass the end: read 254 and write 1 visit
// 254, 255 and 0.
std::string QueueText(const KeyQueue& q) {
    std::string s;
    for (std::uint8_t p = q.read; p != q.write; ++p) s += static_cast<char>(q.bytes[p]);
    return s;
}

// The keyboard and clock are members, so each test gets new ones before SetUp runs and keeps them
// until after TearDown. Derived fixtures call these SetUp and TearDown methods and add the link on
// top.
class KeyInputTest : public ::testing::Test {
   protected:
    void SetUp() override { linktest::ResetDoor(true); }
    void TearDown() override {
        FossilDeinit();
        linktest::ResetDoor(true);
        session.doorActive = false;
    }
    linktest::TypedKeyboard keyboard;
    linktest::FakeClock clock;
};

// ---- The queues --------------------------------------------------------------

TEST_F(KeyInputTest, LocalKeysComeFirst) {
    // The caller's keys are queued first yet come out last: the side decides, not the order of
    // arrival.
    Queue(keyInput.remoteKeys, {'r', 0, 72});
    Queue(keyInput.localKeys, {'a', 'b'});
    EXPECT_EQ(Show(TakeKeys(5)), Show(Keys({'a', 'b', 'r', 0, 72})));
    EXPECT_FALSE(keyInput.lastKeyLocal);
}

TEST_F(KeyInputTest, ACallersExtendedKeyIsNeverSplitByALocalKey) {
    Queue(keyInput.remoteKeys, {0, 72, 'r'});
    EXPECT_EQ(GetKey(), 0);  // from the caller: nothing local waits
    // Once the NUL of a caller's extended key is handed out, the flag holds GetKey to the remote
    // queue for one more byte. Without it 'L' would come between 0 and 72, and the reader would
    // take 'L' for the scan code.
    EXPECT_TRUE(keyInput.remotePairPending);
    TypeLocal("L");
    PollInput();
    EXPECT_EQ(GetKey(), 72);  // the scan code follows its NUL
    EXPECT_FALSE(keyInput.remotePairPending);
    EXPECT_EQ(Show(TakeKeys(2)), "Lr");
}

// UngetKey has no argument for the side; it goes by lastKeyLocal, which the latest GetKey set.
// After "ar" the last key was the caller's, so 'R' goes back to the remote queue.
TEST_F(KeyInputTest, UngetKeyGivesBackToTheQueueItCameFrom) {
    Queue(keyInput.localKeys, {'a'});
    Queue(keyInput.remoteKeys, {'r'});
    EXPECT_EQ(GetKey(), 'a');
    UngetKey('a');
    EXPECT_EQ(Show(TakeKeys(2)), "ar");
    UngetKey('R');
    EXPECT_EQ(GetKey(), 'R');
    EXPECT_FALSE(keyInput.lastKeyLocal);
}

TEST_F(KeyInputTest, QueuesWrapAroundTheirEnd) {
    // The three bytes occupy 254, 255 and 0, so reading them leaves the index at 1.
    keyInput.localKeys.read = keyInput.localKeys.write = 254;
    Queue(keyInput.localKeys, {'x', 'y', 'z'});
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 3);
    EXPECT_EQ(TakeKeys(3), "xyz");
    EXPECT_EQ(keyInput.localKeys.read, 1);
    // Stepping back over the wrap.
    keyInput.localKeys.read = keyInput.localKeys.write = 0;
    // Set by hand to send the key to the local queue, where stepping back from 0 must give 255.
    keyInput.lastKeyLocal = true;
    UngetKey('u');
    EXPECT_EQ(keyInput.localKeys.read, 255);
    EXPECT_EQ(GetKey(), 'u');
}

// A ring of 256 holds at most 255 bytes, because equal indexes mean empty. With read at 0 and
// write at 255, one more step back would put read at 255 and make the full queue look empty, so
// the key is dropped instead.
TEST_F(KeyInputTest, UngetIntoAFullQueueCorruptsNothing) {
    for (int i = 0; i < 255; ++i) Queue(keyInput.localKeys, {'a' + i % 26});
    keyInput.lastKeyLocal = true;
    UngetKey('!');
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 255);
    EXPECT_EQ(GetKey(), 'a');
}

// ---- The sysop's keyboard ------------------------------------------------------

TEST_F(KeyInputTest, LocalExtendedKeys) {
    struct Case {
        const char* name;
        std::uint8_t scan;
        std::string queued;
    };
    const std::vector<Case> cases = {
        {"Up without a hot key", 72, Keys({0, 72})},
        {"Alt-X without a hot key", 45, Keys({0, 45})},
        {"scan code above the table", 200, Keys({0, 200})},
        {"F8 is dropped", 66, ""},
        {"F9 is dropped", 67, ""},
        {"F1", 59, ""},
        {"F7", 65, ""},
        {"F10", 68, ""},
    };
    // Freezing the status line keeps the page keys from doing their work, so the rows compare
    // nothing but what gets queued.
    session.statusLineFrozen = true;
    for (const Case& c : cases) {
        EmptyKeyQueues();
        TypeLocalScan(c.scan);
        PollInput();
        EXPECT_EQ(Show(QueueText(keyInput.localKeys)), Show(c.queued)) << c.name;
    }
}

TEST_F(KeyInputTest, FunctionKeysChooseTheStatusPageUnlessFrozen) {
    Set(session.exitInfo, exitinfo::statusLinePage, 1);
    TypeLocalScan(60);  // F2
    EXPECT_FALSE(PollInput());
    // Scan code 60 selects page 2. The key is used up by this, which is why the poll reports no
    // key waiting.
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 2);

    session.statusLineFrozen = true;
    // A copy of the whole screen, compared afterwards to show that frozen page keys draw nothing.
    auto before = platform::localScreen.cells;
    for (std::uint8_t scan = 59; scan <= 68; ++scan) TypeLocalScan(scan);
    for (int i = 0; i < 10; ++i) PollInput();
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 2);
    EXPECT_TRUE(SameCells(platform::localScreen.cells, before));
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 0);
}

// Starts as true, the opposite of what the test expects, so an action that never ran cannot pass
// the check.
bool enabledDuringAction = true;
std::string stopKeysDuringAction;
int actionRuns = 0;
// Takes its notes before polling, while the state is still as the dispatcher left it. The poll
// inside then tries to start the same hot key again.
void RecordingAction() {
    ++actionRuns;
    enabledDuringAction = keyInput.hotKeysEnabled;
    stopKeysDuringAction = stopKeys;
    // A hot key pressed while an action runs is an ordinary extended key.
    TypeLocalScan(35);
    PollInput();
}

TEST_F(KeyInputTest, HotKeysRunWithStopKeysEmptiedAndDoNotNest) {
    hotKeys[35] = RecordingAction;  // Alt-H
    hotKeys[66] = RecordingAction;  // F8 with an action is no longer dropped
    stopKeys = "sS";
    actionRuns = 0;
    TypeLocalScan(35);
    PollInput();
    // Alt-H was pressed twice, by the test and inside the action, but runs once: the inner press
    // finds hot keys disabled. Both that switch and the stop keys must be put back afterwards.
    EXPECT_EQ(actionRuns, 1);
    EXPECT_FALSE(enabledDuringAction);
    EXPECT_EQ(stopKeysDuringAction, "");
    EXPECT_EQ(stopKeys, "sS");
    EXPECT_TRUE(keyInput.hotKeysEnabled);
    // The nested Alt-H was queued, the outer one was not.
    EXPECT_EQ(Show(QueueText(keyInput.localKeys)), Show(Keys({0, 35})));

    EmptyKeyQueues();
    // Freezing the status line does not hold back hot key actions; F8 still runs its own.
    session.statusLineFrozen = true;
    TypeLocalScan(66);
    PollInput();
    EXPECT_EQ(actionRuns, 2);
    stopKeys.clear();
}

TEST_F(KeyInputTest, AFullLocalQueueLeavesKeysInTheKeyboard) {
    // At 250 waiting bytes the keyboard is no longer read, so 'w' stays there and is not lost. An
    // extended key takes two bytes, so the stop has to come before the last free slot.
    for (int i = 0; i < 250; ++i) Queue(keyInput.localKeys, {'k'});
    TypeLocal("w");
    PollInput();
    EXPECT_EQ(linktest::keyboardReads, 0);
    EXPECT_EQ(linktest::typedKeys.size(), 1u);
    GetKey();  // 249 waiting: room again
    PollInput();
    EXPECT_EQ(linktest::typedKeys.size(), 0u);
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 250);
}

TEST_F(KeyInputTest, BeforeStartUpOnlyTheLocalKeyboardCounts) {
    session.doorActive = false;
    EXPECT_FALSE(PollInput());
    TypeLocal("a");
    // F1 chooses no status page while the door is inactive; it comes through as NUL and 59 like
    // any other extended key.
    TypeLocalScan(59);
    EXPECT_TRUE(PollInput());
    EXPECT_EQ(Show(TakeKeys(3)), Show(Keys({'a', 0, 59})));
    EXPECT_FALSE(PollInput());
    // Nothing was queued and the watch did not run.
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 0);
    EXPECT_EQ(watch.lastTick, 0);
}

TEST_F(KeyInputTest, GetKeyFromWaitsForAnAllowedKey) {
    TypeLocal("x");
    TypeLocalScan(72);
    TypeLocal("2q");
    // 'x' and both bytes of the extended key are used up and lost on the way to '2', while 'q'
    // behind it stays for the next GetKey.
    EXPECT_EQ(GetKeyFrom("12"), '2');
    EXPECT_EQ(GetKey(), 'q');
    // With NUL allowed an extended key is accepted as NUL, its scan code dropped.
    TypeLocalScan(80);
    TypeLocal("z");
    // The explicit length is needed: a view made from the bare literal would be empty and allow no
    // key.
    EXPECT_EQ(GetKeyFrom(std::string_view("\0", 1)), 0);
    EXPECT_EQ(GetKey(), 'z');
}

// Flushing also has to take in what is still in the keyboard; otherwise "abc" would turn up at the
// next poll.
TEST_F(KeyInputTest, FlushKeysEmptiesBothSides) {
    Queue(keyInput.remoteKeys, {'r', 's'});
    TypeLocal("abc");
    FlushKeys();
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 0);
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), 0);
    EXPECT_TRUE(linktest::typedKeys.empty());
    EXPECT_FALSE(PollInput());
}

TEST_F(KeyInputTest, CursorQueries) {
    // The window starts at 1,1, so positions within the window and on the screen are the same
    // numbers.
    platform::ScreenWindow(1, 1, 80, 23);
    platform::ScreenGotoXY(17, 5);
    EXPECT_EQ(CursorColumn(), 17);
    EXPECT_EQ(CursorRow(), 5);
}

// ---- Inactivity with a moving clock ------------------------------------------

struct IdleCall {
    std::uint16_t minutes;
    std::uint16_t idleTicks;
};
std::vector<IdleCall> idleCalls;
// Stands in for WarnInactivity and notes the idle count at the moment of the call. Returning false
// lets the call go on. The record is global, so tests clear it before installing this hook.
bool RecordIdle(std::uint16_t minutes) {
    idleCalls.push_back({minutes, keyInput.idleTicks});
    return false;
}

TEST_F(KeyInputTest, InactivityIsCheckedOncePerIdleMinute) {
    idleCalls.clear();
    session.idleWarningHook = RecordIdle;
    for (int i = 0; i < 4400; ++i) {
        clock.Advance(1);
        PollInput();
    }
    ASSERT_EQ(idleCalls.size(), 4u);
    // The calls come 1093 ticks apart. At one tick a poll, 4400 polls reach 4 x 1093 = 4372 but
    // not the fifth at 5465.
    const std::uint16_t expected[4][2] = {{1, 1093}, {2, 2186}, {3, 3279}, {4, 4372}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(idleCalls[i].minutes, expected[i][0]);
        EXPECT_EQ(idleCalls[i].idleTicks, expected[i][1]);
    }
}

TEST_F(KeyInputTest, AnyKeyStartsTheIdleCountAgain) {
    idleCalls.clear();
    session.idleWarningHook = RecordIdle;
    for (int i = 0; i < 3000; ++i) {
        clock.Advance(1);
        PollInput();
    }
    // 3000 ticks pass 1093 and 2186 but stop short of 3279, hence two calls.
    ASSERT_EQ(idleCalls.size(), 2u);
    Queue(keyInput.remoteKeys, {'r'});  // a key that waits unread is activity too
    clock.Advance(1);
    PollInput();
    EXPECT_EQ(keyInput.idleTicks, 0);
    GetKey();
    TypeLocal("k");
    for (int i = 0; i < 1200; ++i) {
        clock.Advance(1);
        if (PollInput()) GetKey();
    }
    ASSERT_EQ(idleCalls.size(), 3u);
    // The count began again from zero, so the 1200 polls bring one more call, and it reports
    // minute 1 instead of carrying on with 3.
    EXPECT_EQ(idleCalls[2].minutes, 1);
}

TEST_F(KeyInputTest, WarnInactivityTexts) {
    struct Case {
        std::uint16_t minutes;
        std::string text;
        bool ends;
    };
    const std::vector<Case> cases = {
        {1, "", false},
        {2, "", false},
        {3, PromptText(67) + "\a\r\n", false},
        {4, PromptText(66) + "\a\r\n", true},
        {5, "", false},
    };
    // With an empty prompt the row for minute 3 would prove little, so the text is checked first.
    ASSERT_FALSE(PromptText(67).empty());
    for (const Case& c : cases) {
        // A new capture per row keeps the output of earlier minutes out of the comparison.
        bbsfiles::CoutCapture out;
        EXPECT_EQ(WarnInactivity(c.minutes), c.ends) << c.minutes;
        EXPECT_EQ(Show(out.Text()), Show(c.text)) << c.minutes;
    }
}

// ---- The caller's side over a real link ----------------------------------------

class CallerKeysTest : public KeyInputTest {
   protected:
    // The base SetUp resets the session, so local mode can be switched off only after it; in local
    // mode the link would not be read.
    void SetUp() override {
        KeyInputTest::SetUp();
        session.localMode = false;
        SetComPort(0);
        ASSERT_TRUE(FossilInit());
    }
    void TearDown() override {
        FossilDeinit();
        KeyInputTest::TearDown();
    }
    // Keys as they come out of GetKey once `n` are there (polling as the door does).
    std::string Collect(std::size_t n, int ms = 2000) {
        // Takes one byte per successful poll and waits on the link otherwise. When time runs out
        // it returns what it has, so a missing key shows up as a failed comparison and not as a
        // hang.
        std::string got;
        auto t0 = std::chrono::steady_clock::now();
        while (got.size() < n && linktest::MillisSince(t0) < ms) {
            if (PollInput()) {
                got += static_cast<char>(GetKey());
            } else {
                FossilWaitInput(10000);
            }
        }
        return got;
    }
    CallerSocket caller;  // constructed before SetUp opens COM1
};

TEST_F(CallerKeysTest, TranslatedKeysArriveInOrder) {
    // The length is given because the text contains a NUL.
    caller.Send(std::string("a\x1b[A\x7f\x07\x03\x00;\x1b[Z\x1bxz", 15));
    // ESC [ A becomes 0, 72. Both 0x7F and 0x07 become 0, 83, and 0x03 becomes 0, 81. NUL with ';'
    // is already an extended key and passes as 0, 59. ESC [ Z and ESC x are not translated, and
    // none of their bytes may be lost.
    std::string want = Keys({'a', 0, 72, 0, 83, 0, 83, 0, 81, 0, 59, 27, '[', 'Z', 27, 'x', 'z'});
    EXPECT_EQ(Show(Collect(want.size())), Show(want));
}

TEST_F(CallerKeysTest, SequencesSplitAcrossPacketsStillTranslate) {
    std::thread typist([&] {
        for (std::string_view part : {"\x1b", "[", "B", "\x1b", "[D"}) {
            caller.Send(part);
            // The pause must stay well under the tenth of a second after which a lone ESC is
            // handed over as a key; otherwise the sequence would break apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    std::string got = Collect(4);
    typist.join();
    EXPECT_EQ(Show(got), Show(Keys({0, 80, 0, 75})));
}

TEST_F(CallerKeysTest, EscAloneArrivesAfterAboutATenthOfASecond) {
    caller.Send("\x1b");
    auto t0 = std::chrono::steady_clock::now();
    std::string got = Collect(1);
    double ms = linktest::MillisSince(t0);
    EXPECT_EQ(Show(got), Show(Keys({27})));
    // The ESC is held back in case a sequence follows; arriving sooner would mean that it was not.
    EXPECT_GE(ms, 90.0);
    EXPECT_LT(ms, 2000.0);
}

TEST_F(CallerKeysTest, ACallerTypingFasterThanTheDoorReadsLosesNothing) {
    std::string typed;
    for (int i = 0; i < 700; ++i) typed += static_cast<char>('a' + i % 26);
    caller.Send(typed);
    // 1000 polls are more than the 700 bytes sent, so it is the queue limit that stops the taking
    // and not the number of polls.
    for (int i = 0; i < 1000; ++i) PollInput();
    // The queue stops short of full; the rest waits in the link.
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), kRemoteKeysTakeLimit + 1);
    EXPECT_EQ(Collect(typed.size(), 5000), typed);
}

TEST_F(CallerKeysTest, InLocalModeTheLinkIsNotRead) {
    session.localMode = true;
    caller.Send("x");
    // Gives the byte 20 ms to reach the door's end, so the false answers come from local mode and
    // not from an early look.
    usleep(20000);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(PollInput());
}

// ---- Calls that end (run in a child process) ------------------------------------

struct EndedCall {
    bbsfiles::ChildRun run;
    std::string callerSaw;
    std::string log;
    bool callerHungUp = false;
};

// SetUp opens no port here: each call opens COM1 inside its own child. The log name is set in the
// session beforehand, so the child inherits it and the parent can read the file afterwards.
class EndingCallTest : public KeyInputTest {
   protected:
    void SetUp() override {
        KeyInputTest::SetUp();
        session.localMode = false;
        Set(session.configRa, configra::logFileName, logDir.File("TAVO.LOG"));
    }
    // Runs `body` in a child with COM1 open on `caller`, std::cout going to the
    // caller; then collects what the caller saw and the log.
    EndedCall RunCall(CallerSocket& caller, const std::function<void()>& body) {
        EndedCall ended;
        // Whatever the body changes in the session, queues or clock stays in the child. The parent
        // learns of it through the exit result, the shared socket and the log file.
        ended.run = bbsfiles::RunInChild([&] {
            SetComPort(0);
            FossilInit();
            linktest::CoutToCaller toCaller;
            body();
        });
        if (caller.caller >= 0) {
            // The text is read out first, before the same socket is examined for the hang-up.
            ended.callerSaw = caller.Receive(200);
            ended.callerHungUp = linktest::SeesHangUp(caller.caller, 200);
        }
        ended.log = bbsfiles::ReadTextFile(logDir.File("TAVO.LOG"));
        return ended;
    }
    bbsfiles::ScratchDir logDir;
};

TEST_F(EndingCallTest, AnIdleCallerIsWarnedAtThreeAndCutOffAtFourMinutes) {
    CallerSocket caller;
    session.idleWarningHook = WarnInactivity;
    EndedCall ended = RunCall(caller, [&] {
        // At 5 ticks a poll the fourth idle minute, near tick 4372, comes after fewer than 900
        // polls. The loop is far longer, so reaching its end means the caller was not cut off.
        for (int i = 0; i < 100000; ++i) {
            clock.Advance(5);  // a fast clock: 5 ticks a poll
            PollInput();
        }
    });
    EXPECT_FALSE(ended.run.returned);
    EXPECT_EQ(ended.run.exitCode, 0);
    EXPECT_EQ(Show(ended.callerSaw), Show(PromptText(67) + "\a\r\n" + PromptText(66) + "\a\r\n"));
    EXPECT_TRUE(ended.callerHungUp);
    EXPECT_NE(ended.log.find("Keyboard inactivity timeout. User disconnected.\r\n"),
              std::string::npos)
        << ended.log;
    // The door hangs up itself here, and that must not be logged as a lost carrier as well.
    EXPECT_EQ(ended.log.find("Carrier lost."), std::string::npos) << ended.log;
}

// ESC [ could still become a cursor key, so the input code is holding an unfinished sequence. The
// carrier must still be noticed in that state.
TEST_F(EndingCallTest, EscBracketThenSilenceStillEndsOnLostCarrier) {
    CallerSocket caller;
    caller.Send("\x1b[");
    // The child is forked while this thread lives: it must be past its start-up
    // (where the sanitizers' allocator may hold a lock the child would inherit).
    std::promise<void> started;
    std::thread hangUp([&] {
        started.set_value();
        // Leaves the child time to open the link and take the two bytes before the line drops. The
        // shutdown acts on the connection itself, so the child's end sees it too.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shutdown(caller.caller, SHUT_RDWR);
    });
    started.get_future().wait();
    EndedCall ended = RunCall(caller, [] {
        for (int i = 0; i < 1000; ++i) PollInput();
    });
    hangUp.join();
    EXPECT_FALSE(ended.run.returned);
    EXPECT_EQ(ended.run.exitCode, 0);
    EXPECT_NE(ended.log.find("Carrier lost.\r\n"), std::string::npos) << ended.log;
}

std::uint32_t runningTicks = 1000;
// Each look moves the time on by 100 ticks, so time passes even inside a call that waits without
// returning to the test's loop.
std::uint32_t RunningClock() {
    return runningTicks += 100;
}

TEST_F(EndingCallTest, EscBracketThenSilenceStillEndsWhenTimeRunsOut) {
    CallerSocket caller;
    Set(session.exitInfo, exitinfo::timeLimit, 1);
    session.timeWarningHook = WarnTimeLeft;
    caller.Send("\x1b[");
    EndedCall ended = RunCall(caller, [] {
        // Set inside the child, so the parent's clock source stays as it was.
        watchTickSource = RunningClock;  // a minute passes every eleven looks
        for (int i = 0; i < 1000; ++i) PollInput();
    });
    EXPECT_FALSE(ended.run.returned);
    EXPECT_EQ(ended.run.exitCode, 0);
    // The caller sees the time-out text and nothing else, although the ESC [ was never completed.
    EXPECT_EQ(Show(ended.callerSaw), Show(PromptText(64) + "\r\n"));
}

}  // namespace
