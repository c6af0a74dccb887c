/*
 * Charges the caller's time from the BIOS tick count, ends the call when carrier or time is gone,
 * and keeps the changing fields of the status line current. On each poll WatchSession adds the new
 * ticks to the counters, tests carrier, charges whole minutes and then redraws what has changed.
 * The counters and the values last drawn sit in watch, with the idle count in keyInput.
 * MillisUntilWatchDue reads that same state without changing it, so its deadlines have to match
 * the tests made by the poll.
 */
#include "supervision/session_watch.h"

#include <iostream>
#include <string>

#include "console/fossil.h"
#include "console/key_input.h"
#include "door/bbs_log.h"
#include "door/exit.h"
#include "door/minutes.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "supervision/status_line.h"
#include "texts/dates.h"
#include "texts/prompt_texts.h"
#include "util/local_screen.h"
#include "util/text.h"

WatchState watch;
std::uint32_t (*watchTickSource)() = platform::BiosTickCount;

namespace {

bool endingCall = false;

// Counters stop at their top rather than wrap back to a small count.
std::uint16_t AddTicks(std::uint16_t count, std::uint16_t ticks) {
    // The sum is held in a wider type so the overflow can be seen: 65000 + 1000 gives 66000, which
    // is stored as 65535.
    unsigned sum = static_cast<unsigned>(count) + ticks;
    return static_cast<std::uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

std::uint8_t Colour(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(foreground + 16 * background);
}

std::uint8_t StatusFieldColour() {
    return Colour(Get(session.configRa, configra::statusForeground),
                  Get(session.configRa, configra::statusBackground));
}

std::uint8_t ChatMarkerColour() {
    return static_cast<std::uint8_t>(Colour(Get(session.configRa, configra::chatForeground),
                                            Get(session.configRa, configra::chatBackground)) |
                                     0x80);
}

// Rewrites just the two page 1 fields that change during a call. Column 22 is where SummaryPage
// puts the minutes, and the padding to 10 wipes digits left by a longer number.
void DrawPageOneFields() {
    std::uint16_t limit = Get(session.exitInfo, exitinfo::timeLimit);
    bool wantChat = Get(session.exitInfo, exitinfo::wantChat);
    std::uint8_t saved = platform::localScreen.textAttr;
    platform::localScreen.textAttr = StatusFieldColour();
    FastWrite(22, 24, PadRight(IntToText(limit) + " mins ", 10));
    platform::localScreen.textAttr = ChatMarkerColour();
    if (wantChat) FastWrite(56, 24, "[WANTS CHAT]");
    watch.shownMinutes = limit;
    watch.shownWantChat = wantChat;
    platform::localScreen.textAttr = saved;
}

void DrawClock(std::uint32_t now) {
    std::uint8_t saved = platform::localScreen.textAttr;
    platform::localScreen.textAttr = StatusFieldColour();
    watch.clockDrawnAt = now;
    FastWrite(67, 23, "[Time:" + TimeNow() + "]");
    platform::localScreen.textAttr = saved;
}

// Takes one minute's ticks off and keeps the rest, so a late poll loses no time. Adding 10 to the
// page number makes ShowStatusPage redraw the page already shown.
void TakeMinute() {
    watch.minuteTicks -= kTicksPerMinute;
    ChangeTimeLimit(-1);
    ChangeElapsed(1);
    std::uint16_t left = Get(session.exitInfo, exitinfo::timeLimit);
    if (session.timeWarningHook) session.timeWarningHook(left);
    ShowStatusPage(Get(session.exitInfo, exitinfo::statusLinePage) + 10);
    // Read again because the hook has run since the first reading and may have changed the limit.
    std::uint16_t now = Get(session.exitInfo, exitinfo::timeLimit);
    // Above 60000 the count has gone below zero.
    if (now == 0 || now > 60000) EndWatchedCall();
}

void RefreshLiveFields() {
    std::uint8_t page = Get(session.exitInfo, exitinfo::statusLinePage);
    if (page == 1) {
        // A full redraw by ShowStatusPage does not update these shown values, so the fields are
        // written once more after a minute is charged, and then left alone until something
        // changes.
        if (watch.shownMinutes != Get(session.exitInfo, exitinfo::timeLimit) ||
            watch.shownWantChat != Get(session.exitInfo, exitinfo::wantChat)) {
            DrawPageOneFields();
        }
        return;
    }
    if (page == 4) {
        std::uint32_t now = static_cast<std::uint32_t>(watch.lastTick);
        // A count below the last drawing means it restarted at midnight; without that test the
        // clock would stand still until the count caught up.
        if (now < watch.clockDrawnAt || now > watch.clockDrawnAt + kTicksPerMinute) DrawClock(now);
    }
}

}  // namespace

void EndWatchedCall() {
    endingCall = true;
    EndProgram(0);
}

void CountTicks() {
    // The BIOS count stays below 0x1800B0, so it fits the signed field.
    std::int32_t now = static_cast<std::int32_t>(watchTickSource());
    // With lastTick at 0 there is no earlier reading to measure from, and a count that went back
    // at midnight gives no usable difference. Both cases charge nothing and just take the new
    // starting point.
    if (now > watch.lastTick && watch.lastTick > 0) {
        std::uint16_t elapsed = static_cast<std::uint16_t>(now - watch.lastTick);
        keyInput.idleTicks = AddTicks(keyInput.idleTicks, elapsed);
        // A paused clock stops the caller's minutes but not the idle count.
        if (!session.clockPaused) watch.minuteTicks = AddTicks(watch.minuteTicks, elapsed);
    }
    // Stored on a paused clock too, or the whole pause would be charged in one go afterwards.
    watch.lastTick = now;
}

void WatchSession() {
    if (endingCall || exitState.handlerRan) return;
    CountTicks();
    // A local session has no carrier to lose. For a remote caller this comes before the minutes,
    // so a dropped line is logged as such even when time has also run out.
    if (!session.localMode && !FossilCarrier()) {
        LogLine("Carrier lost.");
        EndWatchedCall();
    }
    while (watch.minuteTicks >= kTicksPerMinute) TakeMinute();
    RefreshLiveFields();
}

long MillisUntilWatchDue() {
    // The top value stands for no deadline; atMost lowers it to the nearest one.
    std::uint32_t due = 0xFFFFFFFFu;
    auto atMost = [&due](std::uint32_t ticks) { due = ticks < due ? ticks : due; };
    if (!session.clockPaused)
        atMost(watch.minuteTicks >= kTicksPerMinute ? 0 : kTicksPerMinute - watch.minuteTicks);
    // The inactivity check acts once more than a minute has passed since the last one.
    std::uint16_t sinceCheck =
        static_cast<std::uint16_t>(keyInput.idleTicks - keyInput.idleTicksChecked);
    // An idle count at its top no longer moves, so waiting for it would be pointless.
    if (keyInput.idleTicks < 0xFFFF)
        atMost(sinceCheck > kTicksPerMinute ? 0 : kTicksPerMinute + 1 - sinceCheck);
    if (Get(session.exitInfo, exitinfo::statusLinePage) == 4) {
        std::uint32_t now = static_cast<std::uint32_t>(watch.lastTick);
        // The extra tick matches RefreshLiveFields, which redraws only when more than a minute has
        // passed.
        std::uint32_t redraw = watch.clockDrawnAt + kTicksPerMinute + 1;
        atMost(now < watch.clockDrawnAt || now >= redraw ? 0 : redraw - now);
    }
    // Reached when the clock is paused, the idle count is at its top and page 4 is not shown.
    if (due == 0xFFFFFFFFu) return -1;
    // A tick is 54.9254 ms; rounding up makes the count have moved on by then.
    return static_cast<long>((static_cast<std::uint64_t>(due) * 549254 + 9999) / 10000);
}

// Speaks at 3, 2, 1 and 0 minutes and is silent otherwise. At 0 it waits until the text has been
// sent, so that ending the call next does not cut it off.
void WarnTimeLeft(std::uint16_t minutes) {
    if (minutes >= 1 && minutes <= 3) {
        std::cout << PromptText(65) + " " + IntToText(minutes) + " " + PromptText(40) + "!\a\r\n"
                  << std::flush;
    } else if (minutes == 0) {
        std::cout << PromptText(64) + "\r\n" << std::flush;
        FossilWaitSent();
    }
}
