#include "platform/terminal/byte_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

using platform::RunLength;
namespace words = platform::byte_words;

std::uint64_t MayStopBelowSpace(std::uint64_t w) {
    return words::Below(w, 0x20);
}

// Stops at ESC and upper-half bytes, as the UTF-8 caller's encoder does.
std::size_t AsciiRun(std::string_view text) {
    return RunLength(
        text, [](std::uint64_t w) { return words::High(w) | words::Equal(w, 0x1B); },
        [](std::uint8_t b) { return b < 0x80 && b != 0x1B; });
}

std::size_t ByteByByte(std::string_view text, bool (*passes)(std::uint8_t)) {
    std::size_t n = 0;
    while (n < text.size() && passes(static_cast<std::uint8_t>(text[n]))) ++n;
    return n;
}

// The lowest marked byte is the first that qualifies, whatever lies above it
// (0x01 and 0x1C above a hit are where the borrow marks bytes wrongly).
int FirstMarked(std::uint64_t mask) {
    return mask == 0 ? -1 : std::countr_zero(mask) / 8;
}

TEST(ByteRuns, WordTestsMarkTheFirstByteThatQualifies) {
    for (int b = 0; b < 256; ++b) {
        for (int at = 0; at < 8; ++at) {
            for (std::uint8_t above : {std::uint8_t{'a'}, std::uint8_t{0x01}, std::uint8_t{0x1C}}) {
                std::uint8_t bytes[8];
                for (int i = 0; i < 8; ++i) bytes[i] = i < at ? 'a' : above;
                bytes[at] = static_cast<std::uint8_t>(b);
                std::uint64_t w = words::Load(bytes);
                auto expect = [&](bool hit, std::uint8_t (*self)(std::uint8_t)) {
                    if (hit) return at;
                    for (int i = at + 1; i < 8; ++i)
                        if (self(bytes[i])) return i;
                    return -1;
                };
                SCOPED_TRACE(testing::Message() << b << " at " << at << " above " << int(above));
                EXPECT_EQ(
                    FirstMarked(words::Below(w, 0x20)),
                    expect(b < 0x20, [](std::uint8_t c) -> std::uint8_t { return c < 0x20; }));
                EXPECT_EQ(
                    FirstMarked(words::Equal(w, 0x1B)),
                    expect(b == 0x1B, [](std::uint8_t c) -> std::uint8_t { return c == 0x1B; }));
                EXPECT_EQ(
                    FirstMarked(words::High(w)),
                    expect(b >= 0x80, [](std::uint8_t c) -> std::uint8_t { return c >= 0x80; }));
            }
        }
    }
}

// Every length and every place of the stopping byte, with bytes that only look
// like stops to the word test (ESC for a scan that stops at CR) before it.
TEST(ByteRuns, RunEndsWhereTheByteLoopEnds) {
    auto notCr = [](std::uint8_t b) { return b != '\r'; };
    auto ascii = [](std::uint8_t b) { return b < 0x80 && b != 0x1B; };
    const std::string fillers[] = {"x", "\x1b[1m", "\x01", "\xC9x"};
    for (const std::string& filler : fillers) {
        for (std::size_t len = 0; len < 40; ++len) {
            std::string text;
            while (text.size() < len) text += filler;
            text.resize(len);
            for (std::size_t stop = 0; stop <= len; ++stop) {
                std::string t = text;
                if (stop < len) t[stop] = '\r';
                EXPECT_EQ(RunLength(t, MayStopBelowSpace, notCr), ByteByByte(t, +notCr))
                    << "len " << len << " stop " << stop;
                std::string u = text;
                if (stop < len) u[stop] = '\xB3';
                EXPECT_EQ(AsciiRun(u), ByteByByte(u, +ascii)) << "len " << len << " stop " << stop;
            }
        }
    }
}

}  // namespace
