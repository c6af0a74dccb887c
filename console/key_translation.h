// The caller's key sequences turned into the door's keys: the caller's own
// extended keys (NUL, scan code), control keys for editing, and the ANSI cursor
// keys, each as NUL followed by the PC scan code.
//
// The machine is fed one byte at a time and keeps its state between bytes; the
// poll that feeds it decides how long to wait for the rest of a sequence
// (CallerKeyWaitRule) and reports a wait that ran out with TranslateSilence.
#pragma once

#include <array>
#include <cstdint>

enum class CallerKeyState : std::uint8_t {
    Ground,           // between keys
    ExtendedPending,  // after NUL: the scan code follows
    AfterEsc,         // after ESC
    AfterEscBracket,  // after ESC "["
};

struct CallerKeyTranslator {
    CallerKeyState state = CallerKeyState::Ground;
};

// What a byte completes: up to three bytes for the key queue.
struct TranslatedKey {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t count = 0;
};

// How the poll waits for the next byte of an unfinished sequence.
enum class CallerKeyWait : std::uint8_t {
    None,          // nothing pending
    FewChecks,     // the scan code after NUL: a short series of checks
    ShortTimeout,  // after ESC: about 100 ms
    Unlimited,     // after ESC "[": until the byte comes (the session watch keeps running)
};

TranslatedKey TranslateCallerByte(CallerKeyTranslator& t, std::uint8_t b);
// The wait for the next byte ran out: what was collected so far, as it stands.
TranslatedKey TranslateSilence(CallerKeyTranslator& t);
CallerKeyWait CallerKeyWaitRule(const CallerKeyTranslator& t);
