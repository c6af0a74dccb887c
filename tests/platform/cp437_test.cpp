/*
 * Checks how a code page 437 byte is turned into Unicode, UTF-8, a narrow 8-bit character, plain
 * ASCII and the VT100 line-drawing set. Tables pin the results for chosen bytes, while loops over
 * all 256 values check the ranges the results must stay in. The rule behind those ranges is that
 * no byte may turn into a control character.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Utf8(std::uint8_t byte) {
    std::string out;
    platform::AppendCp437AsUtf8(out, byte);
    return out;
}

TEST(Cp437Test, GlyphsAsUtf8) {
    struct Case {
        std::uint8_t byte;
        const char* utf8;
    };
    // Bytes below 0x20 stand for their pictures here, not for controls: 0x0A gives ◙ and no line
    // feed.
    const std::vector<Case> cases = {
        {0x00, " "}, {0x01, "☺"},      {0x03, "♥"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
        {0x10, "►"}, {0x18, "↑"},      {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {'A', "A"},
        {0x7E, "~"}, {0x7F, "⌂"},      {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"},
        {0xC4, "─"}, {0xC9, "╔"},      {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"}, {0xF9, "∙"},
        {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8(c.byte), c.utf8) << int(c.byte);
}

TEST(Cp437Test, EveryByteIsAPrintableCharacter) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        char32_t cp = platform::Cp437ToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_GE(cp, U' ') << b;
        EXPECT_FALSE(cp >= 0x7F && cp < 0xA0) << b;  // never a C1 control either
        char narrow = platform::Cp437ToNarrow(static_cast<std::uint8_t>(b));
        if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {  // C0, DEL and C1 would be controls
            EXPECT_TRUE(narrow >= 0x20 && narrow < 0x7F) << b;
        } else {
            // Where char is signed, 0xA0 is held as -96 and would not equal 160, hence the cast.
            EXPECT_EQ(static_cast<std::uint8_t>(narrow), b);
        }
    }
}

TEST(Cp437Test, NarrowStandInsForLowGlyphs) {
    EXPECT_EQ(platform::Cp437ToNarrow(0x00), ' ');
    EXPECT_EQ(platform::Cp437ToNarrow(0x10), '>');
    EXPECT_EQ(platform::Cp437ToNarrow(0x18), '^');
    EXPECT_EQ(platform::Cp437ToNarrow(0x1B), '<');
    EXPECT_EQ(platform::Cp437ToNarrow(0x7F), '^');
    EXPECT_EQ(platform::Cp437ToNarrow(0x80), 'C');  // Ç
    EXPECT_EQ(platform::Cp437ToNarrow(0x9B), 'c');  // ¢, CSI on an 8-bit terminal
    EXPECT_EQ(platform::Cp437ToNarrow(0x9F), 'f');  // ƒ
    EXPECT_EQ(static_cast<std::uint8_t>(platform::Cp437ToNarrow(0xA0)), 0xA0);
}

// Without UTF-8: every glyph as an ASCII character, the lines and blocks from
// the VT100 line-drawing set.
TEST(Cp437Test, AsciiAndLineDrawingStandIns) {
    for (int b = 0; b < 256; ++b) {
        char ascii = platform::Cp437ToAscii(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << b;
        char line = platform::Cp437ToLineDrawing(static_cast<std::uint8_t>(b));
        if (b >= 0xB0 && b < 0xE0) {
            // The searched string does not contain the NUL that means no line-drawing character,
            // so a zero in this range fails too.
            EXPECT_NE(std::string("jklmnqtuvwxa").find(line), std::string::npos) << b;
        } else {
            EXPECT_EQ(line, 0) << b;
        }
    }
    struct Case {
        std::uint8_t byte;
        char ascii, line;
    };
    const std::vector<Case> cases = {
        {0xC9, '+', 'l'}, {0xBB, '+', 'k'}, {0xC8, '+', 'm'}, {0xBC, '+', 'j'},  // double corners
        {0xDA, '+', 'l'}, {0xD9, '+', 'j'}, {0xC4, '-', 'q'}, {0xCD, '-', 'q'},  // single corners,
                                                                                 // lines
        {0xB3, '|', 'x'}, {0xBA, '|', 'x'}, {0xC5, '+', 'n'}, {0xCC, '+', 't'}, {0xB9, '+', 'u'},
        {0xCA, '+', 'v'}, {0xCB, '+', 'w'},                                    // tees
        {0xDB, '#', 'a'}, {0xB1, '#', 'a'}, {0xDF, '#', 'a'},                  // blocks
        {0xFE, '*', 0},   {0x82, 'e', 0},   {0xA4, 'n', 0},   {0xE1, 'B', 0},  // ■ é ñ ß
        {0x41, 'A', 0},   {0x01, '@', 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Cp437ToAscii(c.byte), c.ascii) << int(c.byte);
        EXPECT_EQ(platform::Cp437ToLineDrawing(c.byte), c.line) << int(c.byte);
    }
}

}  // namespace
