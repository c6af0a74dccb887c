/*
 * Feeds the byte sequences terminals send into the key decoder and checks the PC keys that come
 * out, as pairs of ascii and scan. Bytes are pushed in one at a time, a timeout settles an escape
 * that is still pending, and taking keys empties the queue. One table drives two tests: the input
 * in one piece, and the same input cut at each inner position. A plain key has scan 0, and an
 * extended key has ascii 0 with its code in scan.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::PcKey;

// Holds the two PcKey fields in a form that gtest can compare and, through the operator below,
// print.
struct Key {
    int ascii, scan;
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << "{" << k.ascii << "," << k.scan << "}";
}

using Keys = std::vector<Key>;

// Takes keys until none is left, so a second call sees only keys decoded since the first.
Keys TakeAll(KeyDecoder& d) {
    Keys keys;
    PcKey k;
    while (platform::KeyDecoderTake(d, k)) keys.push_back({k.ascii, k.scan});
    return keys;
}

void Feed(KeyDecoder& d, const std::string& bytes) {
    // The cast keeps high bytes positive: 0xe9 arrives as 233, also where char is signed.
    for (char c : bytes) platform::KeyDecoderFeed(d, static_cast<std::uint8_t>(c));
}

// Feeds the bytes and then lets the escape time run out, as a quiet terminal would.
Keys Decode(const std::string& bytes) {
    KeyDecoder d;
    Feed(d, bytes);
    // Without the timeout a lone ESC would stay pending and give no key.
    platform::KeyDecoderTimeout(d);
    return TakeAll(d);
}

struct Case {
    const char* name;
    std::string bytes;
    // An empty list means the bytes must be swallowed without producing a key.
    Keys keys;
};

const Key kEsc{27, 0};

Key Ext(int scan) {
    return {0, scan};
}

// F1 to F10 are scans 59 to 68. Shift adds 25 (F1 gives 84), Ctrl adds 35 (F10 gives 103) and Alt
// adds 45 (F1 gives 104). In the sequences the modifier is the second parameter: 2 for Shift, 3
// for Alt, 5 for Ctrl. A few literals are split, as in "\x1b" "1", because a hex escape would
// otherwise take the following digit or letter as part of its number.
const std::vector<Case> kCases = {
    {"letter", "a", {{'a', 0}}},
    {"Enter", "\r", {{13, 0}}},
    {"Backspace as DEL", "\x7f", {{8, 0}}},
    {"Backspace as BS", "\b", {{8, 0}}},
    {"Ctrl-@", std::string(1, '\0'), {Ext(3)}},
    {"high byte", "\xe9", {{0xe9, 0}}},
    // F1-F10
    {"xterm F1", "\x1bOP", {Ext(59)}},
    {"xterm F2", "\x1bOQ", {Ext(60)}},
    {"xterm F3", "\x1bOR", {Ext(61)}},
    {"xterm F4", "\x1bOS", {Ext(62)}},
    {"xterm F5", "\x1b[15~", {Ext(63)}},
    {"xterm F6", "\x1b[17~", {Ext(64)}},
    {"xterm F7", "\x1b[18~", {Ext(65)}},
    {"xterm F8", "\x1b[19~", {Ext(66)}},
    {"xterm F9", "\x1b[20~", {Ext(67)}},
    {"xterm F10", "\x1b[21~", {Ext(68)}},
    {"Linux console F1", "\x1b[[A", {Ext(59)}},
    {"Linux console F5", "\x1b[[E", {Ext(63)}},
    {"VT220 F1", "\x1b[11~", {Ext(59)}},
    {"VT220 F4", "\x1b[14~", {Ext(62)}},
    // editing keys
    {"Up", "\x1b[A", {Ext(72)}},
    {"Up, application mode", "\x1bOA", {Ext(72)}},
    {"Down", "\x1b[B", {Ext(80)}},
    {"Right", "\x1b[C", {Ext(77)}},
    {"Left", "\x1bOD", {Ext(75)}},
    {"Home", "\x1b[H", {Ext(71)}},
    {"Home, application mode", "\x1bOH", {Ext(71)}},
    {"Home VT220", "\x1b[1~", {Ext(71)}},
    {"Home rxvt", "\x1b[7~", {Ext(71)}},
    {"End", "\x1b[F", {Ext(79)}},
    {"End, application mode", "\x1bOF", {Ext(79)}},
    {"End VT220", "\x1b[4~", {Ext(79)}},
    {"End rxvt", "\x1b[8~", {Ext(79)}},
    {"Ins", "\x1b[2~", {Ext(82)}},
    {"Del", "\x1b[3~", {Ext(83)}},
    {"PgUp", "\x1b[5~", {Ext(73)}},
    {"PgDn", "\x1b[6~", {Ext(81)}},
    // Alt-F1 to Alt-F10
    {"Alt-F1 xterm", "\x1b[1;3P", {Ext(104)}},
    {"Alt-F4 xterm", "\x1b[1;3S", {Ext(107)}},
    {"Alt-F1 old xterm", "\x1bO3P", {Ext(104)}},
    {"Alt-F5 xterm", "\x1b[15;3~", {Ext(108)}},
    {"Alt-F10 xterm", "\x1b[21;3~", {Ext(113)}},
    {"Alt-F1 as ESC prefix", "\x1b\x1bOP", {Ext(104)}},
    {"Alt-F10 as ESC prefix", "\x1b\x1b[21~", {Ext(113)}},
    {"Alt-F2 Linux console", "\x1b\x1b[[B", {Ext(105)}},
    // other modifiers the PC keyboard knows
    {"Shift-F1", "\x1b[1;2P", {Ext(84)}},
    {"Ctrl-F10", "\x1b[21;5~", {Ext(103)}},
    {"Ctrl-Right", "\x1b[1;5C", {Ext(116)}},
    {"Ctrl-Left", "\x1b[1;5D", {Ext(115)}},
    {"Shift-Up is Up", "\x1b[1;2A", {Ext(72)}},
    {"Shift-Tab", "\x1b[Z", {Ext(15)}},
    // Alt+letter and ESC
    {"Alt-Q", "\x1bq", {Ext(16)}},
    {"Alt-Q upper case", "\x1bQ", {Ext(16)}},
    {"Alt-O is ESC O then quiet", "\x1bO", {Ext(24)}},
    {"lone ESC", "\x1b", {kEsc}},
    {"two ESCs", "\x1b\x1b", {kEsc, kEsc}},
    {"three ESCs", "\x1b\x1b\x1b", {kEsc, kEsc, kEsc}},
    {"ESC then Alt-A",
     "\x1b\x1b"
     "a",
     {kEsc, Ext(30)}},
    {"ESC then Alt-O", "\x1b\x1bO", {kEsc, Ext(24)}},
    {"ESC then a digit",
     "\x1b"
     "1",
     {kEsc, {'1', 0}}},
    {"ESC then Enter", "\x1b\r", {kEsc, {13, 0}}},
    // sequences that name no PC key vanish whole
    {"Alt-Up", "\x1b[1;3A", {}},
    {"F11", "\x1b[23~", {}},
    {"paste start", "\x1b[200~", {}},
    {"device attributes reply", "\x1b[?1;2c", {}},
    {"three parameters", "\x1b[1;2;3A", {}},
    {"keypad in application mode", "\x1bOx", {}},
    {"Linux console unknown", "\x1b[[Z", {}},
    {"unfinished CSI", "\x1b[", {}},
    {"unfinished parameters", "\x1b[15;", {}},
    {"huge number", "\x1b[99999999999999999999~", {}},
    // what follows a sequence
    {"keys after a sequence", "\x1b[Ax\x1bOPy", {Ext(72), {'x', 0}, Ext(59), {'y', 0}}},
    {"dropped sequence then a key", "\x1b[23~z", {{'z', 0}}},
    {"control byte breaks a sequence", "\x1b[1\r", {{13, 0}}},
    {"ESC restarts a broken sequence", "\x1b[1\x1b[B", {Ext(80)}},
};

TEST(KeyDecoderTest, SequencesBecomePcKeys) {
    for (const Case& c : kCases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

// Every sequence split at every point, with the halves fed apart, gives the same keys.
TEST(KeyDecoderTest, SplitInputGivesTheSameKeys) {
    for (const Case& c : kCases) {
        // Cuts from 1 to size - 1, so both halves hold at least one byte and one-byte cases are
        // passed over.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            KeyDecoder d;
            Feed(d, c.bytes.substr(0, cut));
            // Keys are taken between the halves but no timeout is given, so a half-read sequence
            // has to survive both the pause and the taking.
            Keys keys = TakeAll(d);
            Feed(d, c.bytes.substr(cut));
            platform::KeyDecoderTimeout(d);
            Keys rest = TakeAll(d);
            // The keys of both halves are joined in order, since a cut may fall after a complete
            // key.
            keys.insert(keys.end(), rest.begin(), rest.end());
            EXPECT_EQ(keys, c.keys) << c.name << " cut at " << cut;
        }
    }
}

TEST(KeyDecoderTest, AllAltLetters) {
    // The letters stand in keyboard order to match the scans, which run on within a row and jump
    // between rows: q is 16, a (index 10) is 30, z (index 19) is 44.
    const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
    const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                         33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (std::size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(Decode(std::string("\x1b") + letters[i]), Keys{Ext(scans[i])}) << letters[i];
        char upper = static_cast<char>(letters[i] - 'a' + 'A');
        if (upper == 'O') continue;  // ESC O waits: it may be the start of a sequence
        EXPECT_EQ(Decode(std::string("\x1b") + upper), Keys{Ext(scans[i])}) << upper;
    }
}

TEST(KeyDecoderTest, EscapeWaitsForTheTimeout) {
    KeyDecoder d;
    Feed(d, "\x1b");
    // A pending escape shows as a sequence but not as a key, which tells the caller that a timeout
    // is still needed.
    EXPECT_TRUE(platform::KeyDecoderInSequence(d));
    EXPECT_FALSE(platform::KeyDecoderHasKey(d));
    Feed(d, "[");
    EXPECT_FALSE(platform::KeyDecoderHasKey(d));  // ESC [ is not yet anything
    // The final byte completes the sequence at once, with no timeout.
    Feed(d, "B");
    EXPECT_FALSE(platform::KeyDecoderInSequence(d));
    EXPECT_EQ(TakeAll(d), Keys{Ext(80)});

    Feed(d, "\x1b");
    // The timeout turns the pending ESC into a key of its own, so the "[A" that follows can no
    // longer become Up.
    platform::KeyDecoderTimeout(d);
    EXPECT_FALSE(platform::KeyDecoderInSequence(d));
    Feed(d, "[A");  // after the timeout these are plain keys
    EXPECT_EQ(TakeAll(d), (Keys{kEsc, {'[', 0}, {'A', 0}}));
}

TEST(KeyDecoderTest, AFullQueueDropsKeysInsteadOfOverrunning) {
    KeyDecoder d;
    // Ten keys more than fit: the queue fills up to its capacity and the surplus is lost.
    Feed(d, std::string(platform::kKeyDecoderCapacity + 10, 'k'));
    EXPECT_EQ(platform::KeyDecoderRoom(d), 0u);
    EXPECT_EQ(TakeAll(d).size(), platform::kKeyDecoderCapacity);
    // Once emptied, the queue takes keys again, so the overflow has no lasting effect.
    Feed(d, "x");
    EXPECT_EQ(TakeAll(d), (Keys{{'x', 0}}));
}

}  // namespace
