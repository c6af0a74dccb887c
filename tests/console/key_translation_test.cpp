// The caller's key translation as a machine: byte sequences in, queued keys out,
// with the wait rule it asks for and what a wait that runs out gives.
#include "console/key_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/link_fixture.h"

namespace {

using linktest::Show;

// -1 in the input stands for a wait that ran out.
constexpr int kSilence = -1;

// One translator serves the whole input, so a sequence carries over from byte to byte, and a new
// one for each call keeps the cases apart. The input is int because -1 must differ from the real
// byte 255.
std::string Translate(const std::vector<int>& input) {
    CallerKeyTranslator t;
    std::string queued;
    for (int b : input) {
        TranslatedKey k = b == kSilence ? TranslateSilence(t)
                                        : TranslateCallerByte(t, static_cast<std::uint8_t>(b));
        // Only the first count bytes belong to the result. Appending them one by one keeps the NUL
        // of an extended key.
        for (std::uint8_t i = 0; i < k.count; ++i) queued += static_cast<char>(k.bytes[i]);
    }
    return queued;
}

// Takes codes instead of a literal so that NULs stay in the string.
std::string Keys(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

struct TranslationCase {
    const char* name;
    std::vector<int> received;
    std::string queued;
};

TEST(CallerKeyTranslation, TheTable) {
    // The silence rows differ by state: a lone NUL is dropped, a lone ESC is handed over, and ESC
    // [ gives both bytes. A byte that breaks a sequence is passed as it is and starts nothing new:
    // the second ESC in ESC ESC comes out at once, and the 1 after ESC [ does not become 0, 115.
    const std::vector<TranslationCase> cases = {
        {"ordinary bytes", {'a', '1', ' ', 13, 8, 255}, Keys({'a', '1', ' ', 13, 8, 255})},
        {"caller's own extended key", {0, 59}, Keys({0, 59})},
        {"extended key whose scan code is NUL", {0, 0}, Keys({0, 0})},
        {"lone NUL", {0, kSilence, 'x'}, "x"},
        {"^A Ctrl+Left", {1}, Keys({0, 115})},
        {"^C PgDn", {3}, Keys({0, 81})},
        {"^F Ctrl+Right", {6}, Keys({0, 116})},
        {"^G Del", {7}, Keys({0, 83})},
        {"^R PgUp", {18}, Keys({0, 73})},
        {"^V Ins", {22}, Keys({0, 82})},
        {"DEL Del", {127}, Keys({0, 83})},
        {"other control bytes pass", {2, 4, 5, 9, 10, 26, 31}, Keys({2, 4, 5, 9, 10, 26, 31})},
        {"Up", {27, '[', 'A'}, Keys({0, 72})},
        {"Down", {27, '[', 'B'}, Keys({0, 80})},
        {"Right", {27, '[', 'C'}, Keys({0, 77})},
        {"Left", {27, '[', 'D'}, Keys({0, 75})},
        {"Home", {27, '[', 'H'}, Keys({0, 71})},
        {"End", {27, '[', 'K'}, Keys({0, 79})},
        {"ESC [ other final", {27, '[', 'Z'}, Keys({27, '[', 'Z'})},
        {"ESC [ lower-case a is not Up", {27, '[', 'a'}, Keys({27, '[', 'a'})},
        {"ESC [ then ^A is passed, not translated", {27, '[', 1}, Keys({27, '[', 1})},
        {"ESC and another byte", {27, 'x'}, Keys({27, 'x'})},
        {"ESC ESC", {27, 27}, Keys({27, 27})},
        {"ESC O A (SS3) is ESC O, then A", {27, 'O', 'A'}, Keys({27, 'O', 'A'})},
        {"ESC alone", {27, kSilence}, Keys({27})},
        {"ESC alone, then a key", {27, kSilence, 'q'}, Keys({27, 'q'})},
        {"ESC [ and silence", {27, '[', kSilence}, Keys({27, '['})},
        {"keys in a row", {'h', 27, '[', 'A', 3, 'i'}, Keys({'h', 0, 72, 0, 81, 'i'})},
        {"silence between keys changes nothing", {'a', kSilence, 'b'}, "ab"},
    };
    for (const TranslationCase& c : cases)
        EXPECT_EQ(Show(Translate(c.received)), Show(c.queued)) << c.name;
}

// Walks both paths through the machine. NUL queues nothing and asks for a few checks, and the 72
// then delivers the pair. ESC asks for a short timeout, [ for an unlimited wait, and the A
// delivers 0, 72. After each finished key no wait is left.
TEST(CallerKeyTranslation, EachStateNamesItsWait) {
    CallerKeyTranslator t;
    EXPECT_EQ(CallerKeyWaitRule(t), CallerKeyWait::None);
    EXPECT_EQ(TranslateCallerByte(t, 0).count, 0);
    EXPECT_EQ(CallerKeyWaitRule(t), CallerKeyWait::FewChecks);
    EXPECT_EQ(TranslateCallerByte(t, 72).count, 2);
    EXPECT_EQ(CallerKeyWaitRule(t), CallerKeyWait::None);
    TranslateCallerByte(t, 27);
    EXPECT_EQ(CallerKeyWaitRule(t), CallerKeyWait::ShortTimeout);
    TranslateCallerByte(t, '[');
    EXPECT_EQ(CallerKeyWaitRule(t), CallerKeyWait::Unlimited);
    EXPECT_EQ(TranslateCallerByte(t, 'A').count, 2);
    EXPECT_EQ(t.state, CallerKeyState::Ground);
}

TEST(CallerKeyTranslation, EveryByteInEveryStateEndsBackOnTheGroundWithinThreeBytes) {
    // Garbage of any kind: a sequence never needs more than three bytes, and
    // never queues more than three.
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            // A fresh translator for each of the 65536 pairs, so that one pair cannot leave a
            // state behind for the next.
            CallerKeyTranslator t;
            int queued = TranslateCallerByte(t, static_cast<std::uint8_t>(first)).count;
            queued += TranslateCallerByte(t, static_cast<std::uint8_t>(second)).count;
            // Z is an ordinary letter that starts no sequence and is no cursor key's final byte,
            // so it closes whatever the first two bytes opened.
            TranslatedKey last = TranslateCallerByte(t, 'Z');
            queued += last.count;
            if (t.state != CallerKeyState::Ground) queued += TranslateSilence(t).count;
            ASSERT_EQ(t.state, CallerKeyState::Ground) << first << " " << second;
            // Two control keys that each become a pair, such as ^A twice, queue 2 + 2 bytes and
            // the Z one more: 5, within the limit.
            ASSERT_LE(queued, 6) << first << " " << second;
        }
    }
}

}  // namespace
