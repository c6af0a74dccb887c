/*
 * Checks the text helpers against tables of inputs and expected results: number and hex
 * conversion, padding, trimming, cutting, upper case and directory names. A shared rule runs
 * through many of them: a result is a counted string of at most 255 characters, so longer input is
 * cut. DirectoryOf is the exception and returns long paths whole. Characters are single bytes of
 * code page 437, which is why several tests walk through all 256 values.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Builds a string from byte values, so that NUL and values above 127 can stand in it; a plain
// literal would end at the first NUL.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A negative value gives 0, not its digits without the sign.
TEST(IntToText, DigitsWithoutSignOrLeadingZeros) {
    struct Case {
        std::int32_t value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0"},   {-5, "0"},        {INT32_MIN, "0"},   {7, "7"},
        {10, "10"}, {65535, "65535"}, {100000, "100000"}, {INT32_MAX, "2147483647"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), c.text) << c.value;
}

// The count is held between 0 and 255: -4 gives an empty text and 1000 gives 255 characters.
TEST(RepeatChar, CountIsClampedToACountedString) {
    EXPECT_EQ(RepeatChar('x', 0), "");
    EXPECT_EQ(RepeatChar('x', 3), "xxx");
    EXPECT_EQ(RepeatChar('x', -4), "");
    EXPECT_EQ(RepeatChar('x', 1000).size(), 255u);
}

// The width is a minimum: 123 padded to 2 stays 123, and a width of 0 or less adds nothing. Only
// the limit of 255 cuts, even where no padding is asked for, as the text of 300 shows.
TEST(PadText, FillsToWidthAndNeverCuts) {
    struct Case {
        std::string got;
        std::string want;
    };
    const std::vector<Case> cases = {
        {PadLeftWith("7", 2, '0'), "07"},
        {PadLeftWith("123", 2, '0'), "123"},
        {PadLeftWith("12", 2, '0'), "12"},
        {PadLeftWith("", 0, '0'), ""},
        {PadLeftWith("ab", -3, '0'), "ab"},
        {PadLeft("ab", 5), "   ab"},
        {PadRight("", 3), "   "},
        {PadRight("ab", 4), "ab  "},
        {PadRightWith("ab", 4, '.'), "ab.."},
        {PadRightWith("abcdef", 4, '.'), "abcdef"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(PadLeft("x", 300).size(), 255u);
    EXPECT_EQ(PadRight(std::string(300, 'a'), 2).size(), 255u);
}

TEST(LastChar, EmptyTextGivesNul) {
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(LastChar("C:"), ':');
}

// Collects the blanks among all byte values, so a byte wrongly added to the set fails as surely as
// one missing.
TEST(IsBlank, OnlyNulTabSpaceAnd255) {
    std::string blanks;
    for (int b = 0; b < 256; ++b) {
        if (IsBlank(static_cast<char>(b))) blanks += static_cast<char>(b);
    }
    EXPECT_EQ(blanks, Bytes({0, 9, 32, 255}));
}

// Blanks inside the text stay, and CR and LF are not blanks, so they also shield what lies behind
// them.
TEST(Trim, RemovesOuterBlanksOnly) {
    struct Case {
        std::string text, left, right, both;
    };
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {Bytes({9, 32, 0, 255}), "", "", ""},
        {Bytes({9, 0, 'a', ' ', 'b', 255, 32}), Bytes({'a', ' ', 'b', 255, 32}),
         Bytes({9, 0, 'a', ' ', 'b'}), "a b"},
        {"x", "x", "x", "x"},
        // Other control bytes are not blanks.
        {"\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimLeft(c.text), c.left);
        EXPECT_EQ(TrimRight(c.text), c.right);
        EXPECT_EQ(Trim(c.text), c.both);
    }
    // The blanks go before the cut: cutting first would leave 255 characters including the two
    // spaces, and so only 253 after the trim.
    EXPECT_EQ(Trim("  " + std::string(300, 'a')).size(), 255u);
}

// A bare drive such as C: stays as it is, and so does empty or blank text. A path that already
// ends in either kind of slash gets nothing added; otherwise a backslash is added, even after
// forward slashes.
TEST(WithBackslash, TrimsAndEndsDirectoriesInOneBackslash) {
    struct Case {
        const char* dir;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"C:", "C:"},
        {" C:\\RA ", "C:\\RA\\"},
        {"", ""},
        {"   ", ""},
        {"C:\\RA\\", "C:\\RA\\"},
        {"\tRA\t", "RA\\"},
        {"/srv/bbs", "/srv/bbs\\"},
        {"/srv/bbs/", "/srv/bbs/"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithBackslash(c.dir), c.want) << c.dir;
    // No room for the backslash in a full counted string.
    EXPECT_EQ(WithBackslash(std::string(255, 'd')), std::string(255, 'd'));
    EXPECT_EQ(WithBackslash(std::string(254, 'd')), std::string(254, 'd') + "\\");
}

// The separator itself is kept, so a file name can be appended directly. A path without one gives
// empty text.
TEST(DirectoryOf, KeepsEverythingUpToTheLastSeparatorOfEitherKind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DOOR32.SYS", ""},
        {"/srv/bbs/node1/DOOR.SYS", "/srv/bbs/node1/"},
        {"C:\\RA\\NODE2\\DOOR.SYS", "C:\\RA\\NODE2\\"},
        {"/srv/bbs\\mixed/door.sys", "/srv/bbs\\mixed/"},
        {"/srv/bbs/", "/srv/bbs/"},
        {"", ""},
        {std::string(300, 'd') + "/x", std::string(300, 'd') + "/"},  // not cut
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(DirectoryOf(path), want) << path;
}

TEST(UpCase, AsciiAndTheEightCodePage437Pairs) {
    const std::vector<std::pair<int, int>> pairs = {
        {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
        {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
    };
    // The expected value is the byte itself unless it is a to z or the lower half of a pair, so
    // changes to other bytes are caught too.
    for (int b = 0; b < 256; ++b) {
        int want = b;
        if (b >= 'a' && b <= 'z') want = b - 32;
        for (auto [lower, upper] : pairs) {
            if (b == lower) want = upper;
        }
        EXPECT_EQ(static_cast<std::uint8_t>(UpCaseChar(static_cast<char>(b))), want) << b;
    }
    EXPECT_EQ(UpCaseChar('\xE1'), '\xE1');  // sharp s has no capital here
    EXPECT_EQ(UpCaseText("caf\x82 m\x84n 1!"), "CAF\x90 M\x8EN 1!");
    EXPECT_EQ(UpCaseText(std::string(300, 'a')), std::string(255, 'A'));
}

// Blanks around the number are dropped, then the whole rest must fit: one sign with decimal
// digits, or a dollar sign with hex digits but no sign. Anything else gives 0, so 4x is 0 and not
// 4. Values wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1.
TEST(TextToNumber, WholeTrimmedNumbersOnly) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {" 42 ", 42},
        {"$1F", 31},
        {"$1f", 31},
        {"4x", 0},
        {"", 0},
        {"   ", 0},
        {"-17", -17},
        {"+17", 17},
        {"007", 7},
        {"\t12\xFF", 12},
        {"-", 0},
        {"+", 0},
        {"$", 0},
        {"$G", 0},
        {"1 2", 0},
        {"--1", 0},
        {"-$10", 0},
        {"$-10", 0},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        // Too large for 32 bits: wraps, as the original's arithmetic did.
        {"2147483648", INT32_MIN},
        {"4294967296", 0},
        {"4294967297", 1},
        {"$FFFFFFFF", -1},
        {"$100000001", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << c.text;
}

TEST(TextToNumber, LongDigitStringsAreDefined) {
    // Runs under UBSan: no signed overflow however long the digits run.
    // 10^250 - 1 is -1 modulo 2^32, since 2^32 divides 10^250.
    EXPECT_EQ(TextToNumber(std::string(250, '9')), -1);
    // The digits wrap to -1 first, and the minus sign turns that into 1.
    EXPECT_EQ(TextToNumber("-" + std::string(250, '9')), 1);
    EXPECT_EQ(TextToNumber("$" + std::string(250, 'F')), -1);
    // Only a counted string's 255 characters are read.
    EXPECT_EQ(TextToNumber(std::string(254, '0') + "5"), 5);
    // Here the 5 is character 256 and is cut off, which leaves only zeros.
    EXPECT_EQ(TextToNumber(std::string(255, '0') + "5"), 0);
}

TEST(HexText, ByteToHexAndHexToByte) {
    EXPECT_EQ(ByteToHex(171), "AB");
    EXPECT_EQ(ByteToHex(15), "0F");
    EXPECT_EQ(ByteToHex(0), "00");
    EXPECT_EQ(ByteToHex(255), "FF");

    struct Case {
        const char* text;
        int value;
    };
    // Characters that are not hex digits are skipped, and the last two digits win: 123 gives 0x23,
    // f f gives 0xFF and G1 gives 1.
    const std::vector<Case> cases = {
        {"1e", 0x1E}, {"G1", 1},     {"123", 0x23}, {"", 0},
        {"zz", 0},    {"f f", 0xFF}, {"$A0", 0xA0}, {"DEADBEEF", 0xEF},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToByte(c.text), c.value) << c.text;
    // Each byte value must survive the way to hex and back.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(HexToByte(ByteToHex(static_cast<std::uint8_t>(b))), b);
    }
}

// A limit above 255 does not lift the cap of a counted string: 1000 still gives 255 characters.
TEST(CutTo, KeepsAtMostNAndNeverPast255) {
    EXPECT_EQ(CutTo("abcdef", 3), "abc");
    EXPECT_EQ(CutTo("ab", 3), "ab");
    EXPECT_EQ(CutTo("ab", 0), "");
    EXPECT_EQ(CutTo(std::string(300, 'a'), 1000).size(), 255u);
}

}  // namespace
