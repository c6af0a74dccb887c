// Key input: the sysop's keyboard and the caller's keys merged into one stream,
// extended keys as NUL and the PC scan code; the heartbeat poll and inactivity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/terminal.h"

struct KeyQueue {
    std::array<std::uint8_t, 256> bytes{};
    std::uint8_t read = 0;
    std::uint8_t write = 0;
};

struct KeyInputState {
    KeyQueue localKeys;
    KeyQueue remoteKeys;
    bool lastKeyLocal = false;
    bool remotePairPending = false;
    bool hotKeysEnabled = true;
    std::uint16_t idleTicks = 0;
    std::uint16_t idleTicksChecked = 0;
};
extern KeyInputState keyInput;

using HotKeyAction = void (*)();
inline constexpr int kHotKeyCount = 151;
extern std::array<HotKeyAction, kHotKeyCount> hotKeys;

void EmptyKeyQueues();
int QueuedBytes(const KeyQueue& q);

bool PollInput();
// The polls before the next characters of a display: how many of them, from
// the first on, are polls right after a quiet one that find nothing without
// looking (zero: PollInput must run); TakeQuietPolls(n) does n of them, at most
// as many as QuietPollsAhead gave, with nothing waited for or polled between.
std::size_t QuietPollsAhead();
void TakeQuietPolls(std::size_t n);
std::uint8_t GetKey();
void UngetKey(std::uint8_t key);
std::uint8_t GetKeyFrom(std::string_view allowed);
void FlushKeys();

// Cursor column and row on the local screen, from 1 within the current window.
int CursorColumn();
int CursorRow();

// Where the sysop's keys come from: the BIOS keyboard services of the local
// terminal, replaceable so that tests can type.
struct LocalKeyboard {
    bool (*keyAvailable)() = platform::LocalKeyAvailable;
    platform::PcKey (*readKey)() = platform::ReadLocalKey;
};
extern LocalKeyboard localKeyboard;

// The caller's bytes are taken from the link only while remoteKeys has room for
// the longest translation (three bytes) and one UngetKey; the rest waits in the link.
inline constexpr int kRemoteKeysTakeLimit = 255 - 3 - 1;
