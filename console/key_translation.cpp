/*
 * Turns the caller's bytes into keys with a small state machine whose whole memory is the
 * translator passed in. TranslateCallerByte gives each byte to the handler of the current state,
 * which sets the next state and returns the finished bytes, or a count of 0 while a sequence is
 * open. PollCaller repeats this until the state is Ground again, asking CallerKeyWaitRule how to
 * wait before each further byte.
 */
#include "console/key_translation.h"

namespace {

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEsc = 27;

struct KeyMapping {
    std::uint8_t received;
    std::uint8_t scan;
};

// Single control bytes that stand for an editing key.
constexpr KeyMapping kControlKeys[] = {
    {1, 115},   // ^A  Ctrl+Left
    {3, 81},    // ^C  PgDn
    {6, 116},   // ^F  Ctrl+Right
    {7, 83},    // ^G  Del
    {18, 73},   // ^R  PgUp
    {22, 82},   // ^V  Ins
    {127, 83},  // DEL Del
};

// ESC "[" and a final byte.
constexpr KeyMapping kAnsiKeys[] = {
    {'A', 72},  // Up
    {'B', 80},  // Down
    {'C', 77},  // Right
    {'D', 75},  // Left
    {'H', 71},  // Home
    {'K', 79},  // End
};

TranslatedKey Bytes(std::uint8_t a) {
    return {{a, 0, 0}, 1};
}
TranslatedKey Bytes(std::uint8_t a, std::uint8_t b) {
    return {{a, b, 0}, 2};
}
TranslatedKey Bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return {{a, b, c}, 3};
}
// A count of 0 means either an open sequence or a dropped key; only the state tells which.
TranslatedKey Nothing() {
    return {};
}

template <std::size_t N>
const KeyMapping* Find(const KeyMapping (&table)[N], std::uint8_t b) {
    for (const KeyMapping& m : table) {
        if (m.received == b) return &m;
    }
    return nullptr;
}

TranslatedKey OnGround(CallerKeyTranslator& t, std::uint8_t b) {
    if (b == kNul) {
        t.state = CallerKeyState::ExtendedPending;
        return Nothing();
    }
    if (b == kEsc) {
        t.state = CallerKeyState::AfterEsc;
        return Nothing();
    }
    if (const KeyMapping* m = Find(kControlKeys, b)) return Bytes(kNul, m->scan);
    return Bytes(b);
}

// Any byte is taken as the scan code, so NUL then 27 gives 0, 27 and starts no ESC sequence.
TranslatedKey OnExtendedPending(CallerKeyTranslator& t, std::uint8_t b) {
    t.state = CallerKeyState::Ground;
    return Bytes(kNul, b);
}

// The second byte skips the control key table: ESC then 3 gives 27, 3, not PgDn.
TranslatedKey OnAfterEsc(CallerKeyTranslator& t, std::uint8_t b) {
    if (b == '[') {
        t.state = CallerKeyState::AfterEscBracket;
        return Nothing();
    }
    t.state = CallerKeyState::Ground;
    return Bytes(kEsc, b);
}

// One byte always ends the sequence. ESC "[A" gives 0, 72, but ESC "[5~" gives 27, "[", "5", and
// "~" is then read as a key of its own.
TranslatedKey OnAfterEscBracket(CallerKeyTranslator& t, std::uint8_t b) {
    t.state = CallerKeyState::Ground;
    if (const KeyMapping* m = Find(kAnsiKeys, b)) return Bytes(kNul, m->scan);
    return Bytes(kEsc, '[', b);
}

}  // namespace

TranslatedKey TranslateCallerByte(CallerKeyTranslator& t, std::uint8_t b) {
    switch (t.state) {
        case CallerKeyState::Ground:
            return OnGround(t, b);
        case CallerKeyState::ExtendedPending:
            return OnExtendedPending(t, b);
        case CallerKeyState::AfterEsc:
            return OnAfterEsc(t, b);
        case CallerKeyState::AfterEscBracket:
            return OnAfterEscBracket(t, b);
    }
    return Nothing();
}

TranslatedKey TranslateSilence(CallerKeyTranslator& t) {
    CallerKeyState was = t.state;
    // Reset for every state, since PollCaller loops until it sees Ground.
    t.state = CallerKeyState::Ground;
    switch (was) {
        case CallerKeyState::Ground:
            return Nothing();
        case CallerKeyState::ExtendedPending:
            return Nothing();  // a lone NUL is dropped
        case CallerKeyState::AfterEsc:
            return Bytes(kEsc);
        case CallerKeyState::AfterEscBracket:
            return Bytes(kEsc, '[');
    }
    return Nothing();
}

CallerKeyWait CallerKeyWaitRule(const CallerKeyTranslator& t) {
    switch (t.state) {
        case CallerKeyState::Ground:
            return CallerKeyWait::None;
        case CallerKeyState::ExtendedPending:
            return CallerKeyWait::FewChecks;
        case CallerKeyState::AfterEsc:
            return CallerKeyWait::ShortTimeout;
        case CallerKeyState::AfterEscBracket:
            return CallerKeyWait::Unlimited;
    }
    return CallerKeyWait::None;
}
