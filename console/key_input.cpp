#include "console/key_input.h"

#include <iostream>
#include <string>

#include "console/console_device.h"
#include "console/console_hooks.h"
#include "console/fossil.h"
#include "console/key_translation.h"
#include "console/local_screen.h"
#include "console/tick_source.h"
#include "platform/clock/clock.h"
#include "platform/clock/wait.h"
#include "platform/link/link.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "records/session.h"

KeyInputState keyInput;
std::array<HotKeyAction, kHotKeyCount> hotKeys{};
LocalKeyboard localKeyboard;

namespace {

constexpr int kLocalKeysLimit = 250;
constexpr std::uint8_t kScanF1 = 59;
constexpr std::uint8_t kScanF7 = 65;
constexpr std::uint8_t kScanF8 = 66;
constexpr std::uint8_t kScanF9 = 67;
constexpr std::uint8_t kScanF10 = 68;

// The caller's extended key: the scan code is looked for this many times, with a
// short wait between looks (about 25 ms in all, what the checks took on a slow line).
constexpr int kScanCodeChecks = 255;
constexpr long kScanCodeCheckMicros = 100;
// After ESC: ten waits of 10 ms for the byte after it.
constexpr int kEscChecks = 10;
constexpr long kEscCheckMicros = 10000;
// After ESC "[": a tick at a time, with the session watch in between.
constexpr long kBracketCheckMicros = 55000;

// While a poll collects a caller's sequence, a poll nested inside it (the watch
// writing a warning polls again) must not take the rest of that sequence.
bool collectingCallerKey = false;

// The second half of a local extended key read before the door was active.
bool localScanPending = false;
std::uint8_t localScan = 0;

bool Empty(const KeyQueue& q) {
    return q.read == q.write;
}

void Push(KeyQueue& q, std::uint8_t b) {
    if (QueuedBytes(q) >= 255) return;  // the callers keep room; never overwrite
    q.bytes[q.write] = b;
    ++q.write;
}

std::uint8_t Pop(KeyQueue& q) {
    std::uint8_t b = q.bytes[q.read];
    ++q.read;
    return b;
}

void RunHotKey(HotKeyAction action) {
    FossilHeartbeatPaused ownWork;
    keyInput.hotKeysEnabled = false;
    std::string savedStopKeys = stopKeys;
    stopKeys.clear();
    action();
    stopKeys = savedStopKeys;
    keyInput.hotKeysEnabled = true;
}

void OnLocalExtendedKey(std::uint8_t scan) {
    bool statusPageKey = scan >= kScanF1 && scan <= kScanF10;
    bool onlyStatusPage = (scan >= kScanF1 && scan <= kScanF7) || scan == kScanF10;
    if (!onlyStatusPage) {
        HotKeyAction action = scan < kHotKeyCount ? hotKeys[scan] : nullptr;
        if (action && keyInput.hotKeysEnabled) {
            RunHotKey(action);
        } else if (scan != kScanF8 && scan != kScanF9) {
            Push(keyInput.localKeys, 0);
            Push(keyInput.localKeys, scan);
        }
    }
    if (statusPageKey && !session.statusLineFrozen) consoleHooks.showStatusPage(scan - 48);
}

void PollLocalKeyboard() {
    if (QueuedBytes(keyInput.localKeys) >= kLocalKeysLimit) return;  // stays in the keyboard
    if (!localKeyboard.keyAvailable()) return;
    platform::PcKey key = localKeyboard.readKey();
    if (key.ascii != 0) {
        Push(keyInput.localKeys, key.ascii);
    } else {
        OnLocalExtendedKey(key.scan);
    }
}

bool CallerByteWithin(int checks, long microsBetween) {
    for (int i = 0; i < checks; ++i) {
        if (FossilByteReady()) return true;
        FossilWaitInput(microsBetween);
    }
    return FossilByteReady();
}

// Waits for the next byte of an unfinished sequence; false when the wait ran out.
bool AwaitCallerByte(CallerKeyWait rule) {
    switch (rule) {
        case CallerKeyWait::None:
            return false;
        case CallerKeyWait::FewChecks:
            return CallerByteWithin(kScanCodeChecks, kScanCodeCheckMicros);
        case CallerKeyWait::ShortTimeout:
            return CallerByteWithin(kEscChecks, kEscCheckMicros);
        case CallerKeyWait::Unlimited:
            // A caller who stops after ESC "[" still loses carrier and time.
            while (!FossilByteReady()) {
                consoleHooks.watchSession();
                FossilWaitInput(kBracketCheckMicros);
            }
            return true;
    }
    return false;
}

void PollCaller() {
    if (collectingCallerKey) return;
    if (QueuedBytes(keyInput.remoteKeys) > kRemoteKeysTakeLimit) return;  // stays in the link
    if (!FossilByteReady()) return;
    collectingCallerKey = true;
    CallerKeyTranslator translator;
    TranslatedKey key = TranslateCallerByte(translator, FossilReceiveByte());
    while (translator.state != CallerKeyState::Ground) {
        if (AwaitCallerByte(CallerKeyWaitRule(translator))) {
            key = TranslateCallerByte(translator, FossilReceiveByte());
        } else {
            key = TranslateSilence(translator);
        }
    }
    collectingCallerKey = false;
    for (std::uint8_t i = 0; i < key.count; ++i) Push(keyInput.remoteKeys, key.bytes[i]);
}

// The coarse clock's reading at the last poll that found nothing (-1: none).
std::int64_t quietPollAt = -1;

// A clock of a test's own, or a keyboard the terminal is not, always gets the
// whole poll.
bool RealClockAndKeyboard() {
    return watchTickSource == platform::BiosTickCount &&
           localKeyboard.keyAvailable == platform::LocalKeyAvailable;
}

// A poll within the same reading of the coarse clock as a poll that found
// nothing, with no key and no caller's byte waiting anywhere, would find nothing
// again: the tick count, and so the watch and the inactivity check, moves on only
// with that clock.
bool NothingCanHaveChanged() {
    return quietPollAt >= 0 && quietPollAt == platform::HeartbeatMicros() &&
           RealClockAndKeyboard() && Empty(keyInput.localKeys) && Empty(keyInput.remoteKeys) &&
           !localScanPending && (session.localMode || platform::LinkQuiet()) &&
           platform::LocalKeysQuiet();
}

// The polls right after a quiet one, with no wait between them, do not even read
// the clock: a few characters of a display take a small part of its resolution.
// Any wait (the door's own, one for room on the link) ends the run, so a stop key
// is seen within this many characters of a look.
constexpr int kPollsWithoutClock = 128;
int pollsWithoutClock = 0;
std::uint32_t waitsAtQuietPoll = 0;

void NoteQuietPoll() {
    if (!RealClockAndKeyboard()) return;
    pollsWithoutClock = kPollsWithoutClock;
    waitsAtQuietPoll = platform::WaitsSoFar();
}

bool StillQuiet() {
    if (pollsWithoutClock <= 0) return false;
    if (waitsAtQuietPoll != platform::WaitsSoFar() || !Empty(keyInput.localKeys) ||
        !Empty(keyInput.remoteKeys) || localScanPending) {
        pollsWithoutClock = 0;
        return false;
    }
    --pollsWithoutClock;
    return true;
}

void CheckInactivity() {
    std::uint16_t sinceCheck =
        static_cast<std::uint16_t>(keyInput.idleTicks - keyInput.idleTicksChecked);
    if (sinceCheck <= kTicksPerMinute) return;
    keyInput.idleTicksChecked = keyInput.idleTicks;
    if (!session.idleWarningHook) return;
    if (!session.idleWarningHook(static_cast<std::uint16_t>(keyInput.idleTicks / kTicksPerMinute)))
        return;
    consoleHooks.logLine("Keyboard inactivity timeout. User disconnected.");
    FossilSetDtr(false);
    ConsoleEndWatchedCall();
}

std::uint8_t TakeQueuedKey() {
    KeyInputState& k = keyInput;
    bool fromRemote = (k.remotePairPending && !Empty(k.remoteKeys)) || Empty(k.localKeys);
    if (fromRemote) {
        std::uint8_t b = Pop(k.remoteKeys);
        k.remotePairPending = b == 0;
        k.lastKeyLocal = false;
        return b;
    }
    k.lastKeyLocal = true;
    return Pop(k.localKeys);
}

// The BIOS read: an extended key comes as NUL now and its scan code next time.
std::uint8_t ReadLocalByte() {
    if (localScanPending) {
        localScanPending = false;
        return localScan;
    }
    platform::PcKey key = localKeyboard.readKey();
    if (key.ascii == 0) {
        localScanPending = true;
        localScan = key.scan;
    }
    return key.ascii;
}

}  // namespace

void EmptyKeyQueues() {
    keyInput.localKeys = KeyQueue{};
    keyInput.remoteKeys = KeyQueue{};
}

int QueuedBytes(const KeyQueue& q) {
    return static_cast<std::uint8_t>(q.write - q.read);
}

std::size_t QuietPollsAhead() {
    if (!session.doorActive || !StillQuiet()) return 0;
    ++pollsWithoutClock;  // StillQuiet took one: only looked at here
    return static_cast<std::size_t>(pollsWithoutClock);
}

void TakeQuietPolls(std::size_t n) {
    pollsWithoutClock -= static_cast<int>(n);
}

bool PollInput() {
    if (!session.doorActive) return localScanPending || localKeyboard.keyAvailable();
    // This runs before every character of a display: the link and the terminal
    // are asked only when a look is due, and the sysop's screen is shown once a tick.
    if (StillQuiet()) return false;
    FossilHeartbeat heartbeat;
    if (!session.localMode) platform::LinkFlushIfDue();
    if (NothingCanHaveChanged()) {
        NoteQuietPoll();
        return false;
    }
    platform::ShowScreenIfTickPassed();
    consoleHooks.watchSession();
    PollLocalKeyboard();
    if (!session.localMode) PollCaller();
    bool waiting = !Empty(keyInput.localKeys) || !Empty(keyInput.remoteKeys);
    if (waiting) {
        keyInput.idleTicks = 0;
        keyInput.idleTicksChecked = 0;
    }
    CheckInactivity();
    quietPollAt = waiting ? -1 : platform::HeartbeatMicros();
    if (waiting) {
        pollsWithoutClock = 0;
    } else {
        NoteQuietPoll();
    }
    return waiting;
}

std::uint8_t GetKey() {
    if (!session.doorActive) return ReadLocalByte();
    for (;;) {
        while (!PollInput()) MultitaskerPause();
        // A hot key run by the poll may have taken what was waiting.
        if (!Empty(keyInput.localKeys) || !Empty(keyInput.remoteKeys)) return TakeQueuedKey();
    }
}

void UngetKey(std::uint8_t key) {
    KeyQueue& q = keyInput.lastKeyLocal ? keyInput.localKeys : keyInput.remoteKeys;
    // A full ring would read as empty after one more byte: the key is not given back.
    if (QueuedBytes(q) >= 255) return;
    --q.read;
    q.bytes[q.read] = key;
}

std::uint8_t GetKeyFrom(std::string_view allowed) {
    for (;;) {
        std::uint8_t key = GetKey();
        if (key == 0) GetKey();  // an extended key counts as NUL
        if (allowed.find(static_cast<char>(key)) != std::string_view::npos) return key;
    }
}

void FlushKeys() {
    while (PollInput()) GetKey();
}

int CursorColumn() {
    return platform::ScreenWhereX();
}
int CursorRow() {
    return platform::ScreenWhereY();
}
