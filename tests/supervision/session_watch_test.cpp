// The session watch with a tick count the test moves: tick accounting, the
// caller's minutes with their warnings and the end of the call, carrier loss,
// and the live status fields in the local screen cells.
#include "supervision/session_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/fossil.h"
#include "console/key_input.h"
#include "door/session.h"
#include "platform/screen.h"
#include "support/bbs_files.h"
#include "support/link_fixture.h"
#include "support/screen_dump.h"
#include "texts/prompt_texts.h"

namespace {

using linktest::Show;

// Compares character and colour of each cell; cursor position and the current drawing colour are
// not part of it.
bool SameCells(const std::array<platform::Cell, platform::kScreenCols * platform::kScreenRows>& a,
               const std::array<platform::Cell, platform::kScreenCols * platform::kScreenRows>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
    }
    return true;
}

// Lives outside the fixture because the free function RecordWarning fills it. SetUp empties it, so
// no test sees another's minutes.
std::vector<std::uint16_t> warnings;
void RecordWarning(std::uint16_t minutes) {
    warnings.push_back(minutes);
}

// Runs the watch on a local session whose tick count stands still until a test moves it, so
// minutes pass without waiting. The reset leaves 100 minutes on the limit.
class SessionWatchTest : public ::testing::Test {
   protected:
    void SetUp() override {
        linktest::ResetDoor(true);
        ResetLocalScreen();
        warnings.clear();
        session.timeWarningHook = RecordWarning;
    }
    void TearDown() override {
        // Releases the port that the carrier test opens; the reset after it leaves a clean session
        // for whatever runs next.
        FossilDeinit();
        linktest::ResetDoor(true);
        session.doorActive = false;
    }
    std::uint16_t TimeLimit() { return Get(session.exitInfo, exitinfo::timeLimit); }
    // The count starts at 5000 instead of 0, which leaves room below it for a count that jumps
    // back at midnight.
    linktest::FakeClock clock{5000};
};

// Steps share state and must run in this order. The paused step adds 5030 - 5010 = 20 to the idle
// count alone, but still moves lastTick, so the next step adds 5 and not 25. When the count falls
// from 5035 to 3 nothing is added, and counting goes on from 3.
TEST_F(SessionWatchTest, CountTicks) {
    struct Step {
        const char* name;
        std::uint32_t now;
        bool paused;
        std::uint16_t idle, minute;  // after the step
    };
    const std::vector<Step> steps = {
        {"first call only records", 5000, false, 0, 0},
        {"forward", 5010, false, 10, 10},
        {"no change", 5010, false, 10, 10},
        {"paused clock: idle only", 5030, true, 30, 10},
        {"forward again", 5035, false, 35, 15},
        {"midnight: the count went back", 3, false, 35, 15},
        {"after midnight", 8, false, 40, 20},
    };
    for (const Step& s : steps) {
        linktest::fakeTicks = s.now;
        session.clockPaused = s.paused;
        CountTicks();
        EXPECT_EQ(keyInput.idleTicks, s.idle) << s.name;
        EXPECT_EQ(watch.minuteTicks, s.minute) << s.name;
        EXPECT_EQ(watch.lastTick, static_cast<std::int32_t>(s.now)) << s.name;
    }
}

// 60000 ticks on top of 65000 make 125000, too much for 16 bits. The counters must hold at 65535,
// since wrapping round would leave 59464 and lose time.
TEST_F(SessionWatchTest, CountersStopAtTheirTop) {
    watch.lastTick = 1;
    keyInput.idleTicks = 65000;
    watch.minuteTicks = 65000;
    linktest::fakeTicks = 60001;
    CountTicks();
    EXPECT_EQ(keyInput.idleTicks, 65535);
    EXPECT_EQ(watch.minuteTicks, 65535);
}

// A minute is 1092 ticks: at 1091 the limit is still 10, and one more tick takes it to 9. Ticks
// beyond whole minutes are kept, so a jump of 3281 takes three minutes and leaves 5. The hook is
// called for each minute, not once per call.
TEST_F(SessionWatchTest, EachMinuteIsTakenWarnedAndShown) {
    Set(session.exitInfo, exitinfo::timeLimit, 10);
    Set(session.exitInfo, exitinfo::userElapsed, 7);
    WatchSession();  // records the first tick
    clock.Advance(1091);
    WatchSession();
    EXPECT_EQ(TimeLimit(), 10);
    clock.Advance(1);
    WatchSession();
    EXPECT_EQ(TimeLimit(), 9);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userElapsed), 8);
    EXPECT_EQ(watch.minuteTicks, 0);
    // Three minutes at once (a long wait without polls): three passes of the loop.
    clock.Advance(3 * 1092 + 5);
    WatchSession();
    EXPECT_EQ(TimeLimit(), 6);
    EXPECT_EQ(watch.minuteTicks, 5);
    EXPECT_EQ(warnings, (std::vector<std::uint16_t>{9, 8, 7, 6}));
}

// Ten minutes' worth of ticks go by while the clock is paused, and the limit stays at 100 without
// a warning.
TEST_F(SessionWatchTest, ThePausedClockCostsTheCallerNothing) {
    WatchSession();
    session.clockPaused = true;
    clock.Advance(10 * 1092);
    WatchSession();
    EXPECT_EQ(TimeLimit(), 100);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SessionWatchTest, InLocalModeCarrierIsNeverLookedAt) {
    // No port at all: a remote watch would end the call here.
    WatchSession();
    SUCCEED();
}

// Texts appear for 3, 2, 1 and 0 minutes; the first three ring the bell (\a), the last has its own
// sentence. Other values, up to 65535, print nothing.
TEST_F(SessionWatchTest, WarnTimeLeftTexts) {
    struct Case {
        std::uint16_t minutes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {3, PromptText(65) + " 3 " + PromptText(40) + "!\a\r\n"},
        {2, PromptText(65) + " 2 " + PromptText(40) + "!\a\r\n"},
        {1, PromptText(65) + " 1 " + PromptText(40) + "!\a\r\n"},
        {0, PromptText(64) + "\r\n"},
        {4, ""},
        {60, ""},
        {65535, ""},
    };
    // Pins the wording once. The cases build their expected text from PromptText itself, so they
    // would also agree if it returned something else or nothing.
    ASSERT_EQ(PromptText(64), "Sorry, daily time limit exceeded -- call back tomorrow.");
    for (const Case& c : cases) {
        bbsfiles::CoutCapture out;
        WarnTimeLeft(c.minutes);
        EXPECT_EQ(Show(out.Text()), Show(c.text)) << c.minutes;
    }
}

// ---- Live status fields ------------------------------------------------------

class LiveFieldsTest : public SessionWatchTest {
   protected:
    void SetUp() override {
        // The base setup comes first because it resets the session; colours set before it could be
        // lost.
        SessionWatchTest::SetUp();
        Set(session.configRa, configra::statusForeground, 14);
        Set(session.configRa, configra::statusBackground, 1);
        Set(session.configRa, configra::chatForeground, 15);
        Set(session.configRa, configra::chatBackground, 4);
        // Differs from both status colours, so the tests can tell whether drawing puts the current
        // colour back.
        platform::localScreen.textAttr = 0x07;
    }
};

TEST_F(LiveFieldsTest, PageOneShowsMinutesAndTheChatWish) {
    Set(session.exitInfo, exitinfo::statusLinePage, 1);
    Set(session.exitInfo, exitinfo::timeLimit, 42);
    Set(session.exitInfo, exitinfo::wantChat, true);
    WatchSession();
    EXPECT_EQ(ScreenRowText(25, 23, 32), "42 mins   ");
    // Colour is background * 16 + foreground: 1 and 14 give 0x1E. The chat marker has 4 and 15,
    // 0x4F, with the blink bit 0x80 added: 0xCF.
    for (int col = 23; col <= 32; ++col) EXPECT_EQ(ScreenAttrAt(col, 25), 0x1E) << col;
    EXPECT_EQ(ScreenRowText(25, 57, 68), "[WANTS CHAT]");
    for (int col = 57; col <= 68; ++col) EXPECT_EQ(ScreenAttrAt(col, 25), 0xCF) << col;
    // Drawing the fields must not disturb the caller's output, so colour and cursor are back where
    // they were.
    EXPECT_EQ(platform::localScreen.textAttr, 0x07);
    EXPECT_EQ(ScreenRowText(25, 1, 22), std::string(22, ' '));
    EXPECT_EQ(platform::localScreen.curX, 1);
    EXPECT_EQ(platform::localScreen.curY, 1);

    // Nothing changed: nothing is drawn.
    platform::CellAt(23, 25).ch = '#';
    WatchSession();
    // The # is planted in a cell of the minutes field; a redraw would have replaced it with the 4
    // of "42".
    EXPECT_EQ(platform::CellAt(23, 25).ch, '#');

    // The wish withdrawn: the minutes are drawn again, the marker cells are left alone.
    Set(session.exitInfo, exitinfo::wantChat, false);
    WatchSession();
    EXPECT_EQ(ScreenRowText(25, 23, 32), "42 mins   ");
    EXPECT_EQ(ScreenRowText(25, 57, 68), "[WANTS CHAT]");
}

// The clock field is redrawn when more than 1092 ticks have passed since the last drawing. Drawn
// at 50000, it still shows 12:34 at 51092 although the wall clock says 12:35, and changes at
// 51093.
TEST_F(LiveFieldsTest, PageFourClockAboutOnceAMinute) {
    bbsfiles::FixedClock wallClock(2024, 3, 9, 12, 34, 56);
    Set(session.exitInfo, exitinfo::statusLinePage, 4);
    session.clockPaused = true;  // no minute is taken, so no full redraw of the page
    linktest::fakeTicks = 50000;
    WatchSession();
    EXPECT_EQ(ScreenRowText(24, 68, 79), "[Time:12:34]");
    EXPECT_EQ(ScreenAttrAt(68, 24), 0x1E);
    EXPECT_EQ(watch.clockDrawnAt, 50000u);

    wallClock.SetTime({2024, 3, 9, 6, 12, 35, 0, 0});
    clock.Advance(1092);
    WatchSession();
    EXPECT_EQ(ScreenRowText(24, 68, 79), "[Time:12:34]");  // not yet
    clock.Advance(1);
    WatchSession();
    EXPECT_EQ(ScreenRowText(24, 68, 79), "[Time:12:35]");

    // After midnight the count is below the last drawing: drawn at once.
    wallClock.SetTime({2024, 3, 10, 0, 0, 0, 1, 0});
    linktest::fakeTicks = 10;
    WatchSession();
    EXPECT_EQ(ScreenRowText(24, 68, 79), "[Time:00:00]");
}

// The cells are copied before the call and compared as a whole, so a field drawn anywhere on the
// screen would be noticed.
TEST_F(LiveFieldsTest, OtherPagesDrawNoLiveField) {
    Set(session.exitInfo, exitinfo::statusLinePage, 2);
    linktest::fakeTicks = 50000;
    auto before = platform::localScreen.cells;
    WatchSession();
    EXPECT_TRUE(SameCells(platform::localScreen.cells, before));
}

// ---- Ends of the call (in a child process) -----------------------------------

TEST_F(SessionWatchTest, TheLastMinuteEndsTheCallAfterItsText) {
    Set(session.exitInfo, exitinfo::timeLimit, 1);
    session.timeWarningHook = WarnTimeLeft;
    // Ending the call ends the process, so it happens in a child. If returned is false, the watch
    // did not come back from the last call. The first call records the tick count, and the second
    // finds a full minute and takes the limit from 1 to 0.
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        WatchSession();
        clock.Advance(1092);
        WatchSession();
    });
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Show(run.output), Show(PromptText(64) + "\r\n"));
}

// Moves one tick at a time, as steady polling would, so each text must come once. Nothing is said
// about the 3 minutes at the start, because a warning follows a minute being taken: 2, 1, then the
// closing text.
TEST_F(SessionWatchTest, ThreeMinutesLeftCountsDownWithWarningsToTheEnd) {
    Set(session.exitInfo, exitinfo::timeLimit, 3);
    session.timeWarningHook = WarnTimeLeft;
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        WatchSession();
        // The 10 extra ticks run past the third minute, so a watch that failed to end the call
        // would finish the loop and be seen to return.
        for (int i = 0; i < 3 * 1092 + 10; ++i) {
            clock.Advance(1);
            WatchSession();
        }
    });
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.exitCode, 0);
    std::string want = PromptText(65) + " 2 " + PromptText(40) + "!\a\r\n" + PromptText(65) +
                       " 1 " + PromptText(40) + "!\a\r\n" + PromptText(64) + "\r\n";
    EXPECT_EQ(Show(run.output), Show(want));
}

TEST_F(SessionWatchTest, TimeBelowZeroEndsTheCallWithoutAWarning) {
    // Counts held at 0 never go below it; a count above 60000 still stands for one.
    Set(session.exitInfo, exitinfo::timeLimit, 60005);
    session.timeWarningHook = WarnTimeLeft;
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        WatchSession();
        clock.Advance(1092);
        WatchSession();
    });
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.exitCode, 0);
    // The call ends with no text at all, neither a warning nor the time limit sentence.
    EXPECT_EQ(run.output, "");
}

TEST_F(SessionWatchTest, LostCarrierEndsTheCallWithItsLogLine) {
    bbsfiles::ScratchDir dir;
    Set(session.configRa, configra::logFileName, dir.File("TAVO.LOG"));
    // Carrier is looked at for remote sessions, so local mode has to be off, and the port must be
    // open on the caller's socket before the first watch.
    session.localMode = false;
    linktest::CallerSocket caller;
    SetComPort(0);
    ASSERT_TRUE(FossilInit());
    // Runs in the test process itself: were the carrier taken as lost here, the whole test program
    // would end.
    WatchSession();  // carrier: nothing happens
    // The line drops before the child starts, so its very first watch finds the carrier gone. The
    // log is a file, so the parent can read what the child wrote.
    caller.HangUp();
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] { WatchSession(); });
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.exitCode, 0);
    std::string log = bbsfiles::ReadTextFile(dir.File("TAVO.LOG"));
    EXPECT_NE(log.find("Carrier lost.\r\n"), std::string::npos) << log;
}

}  // namespace
