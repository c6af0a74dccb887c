// The caller's charset as pure machines: names, the output encoder, the input
// decoder and the cursor-report filter, fed byte by byte.
#include "platform/link/caller_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/link/cursor_reports.h"
#include "platform/terminal/cp437.h"
#include "support/show_bytes.h"

namespace {

using platform::CharsetRequest;

// One encoder serves the whole text, so a sequence opened by one byte still governs the bytes
// after it. In "\x1b[1\xC4m\xC4" the first 0xC4 is inside the sequence and leaves as one byte, the
// m ends the sequence, and the second 0xC4 leaves as the three bytes of ─.
std::string Encode(std::string_view door) {
    platform::Utf8Encoder e;
    std::string wire;
    for (char c : door) {
        std::uint8_t out[platform::kMaxEncodedBytes];
        std::size_t n = platform::EncodeUtf8(e, static_cast<std::uint8_t>(c), out);
        wire.append(reinterpret_cast<const char*>(out), n);
    }
    return wire;
}

// A key is added only when the decoder says it has one, so lead bytes and dropped characters add
// nothing. Input that ends inside a sequence leaves no trace in the result.
std::string Decode(std::string_view wire) {
    platform::Utf8Decoder d;
    std::string keys;
    for (char c : wire) {
        std::uint8_t b = 0;
        if (platform::DecodeUtf8(d, static_cast<std::uint8_t>(c), &b)) keys += static_cast<char>(b);
    }
    return keys;
}

TEST(CallerCharsetName, MatchWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::optional<CharsetRequest> want;
    };
    // The whole name has to match: a trailing space or an extra digit makes it unknown. An unknown
    // name gives nullopt, which is a different answer from Auto.
    const std::vector<Case> cases = {
        {"CP437", CharsetRequest::Cp437},
        {"cp437", CharsetRequest::Cp437},
        {"UTF-8", CharsetRequest::Utf8},
        {"utf-8", CharsetRequest::Utf8},
        {"UTF8", CharsetRequest::Utf8},
        {"Utf8", CharsetRequest::Utf8},
        {"auto", CharsetRequest::Auto},
        {"AUTO", CharsetRequest::Auto},
        {"", std::nullopt},
        {"UTF-16", std::nullopt},
        {"latin1", std::nullopt},
        {"UTF-8 ", std::nullopt},
        {"CP4370", std::nullopt},
        {"UTF_8", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ParseCharsetName(c.name), c.want) << c.name;
}

TEST(CharsetEncoder, TextBytesBecomeTheirGlyphsAndSequencesStayAsTheyAre) {
    struct Case {
        const char* what;
        std::string door;
        std::string wire;
    };
    // The two-byte escape is joined from two strings because a hex escape takes every hex digit
    // that follows: "\x1b7" would be one escape, too large for a char. In the CAN case 0xBA is
    // text again at once, although no final byte came.
    const std::vector<Case> cases = {
        {"box corner", "\xC9", "╔"},
        {"divider row", "\xC7\xC4\xC4\xC5\xC4\xB6", "╟──┼─╢"},
        {"accented name", "Ren\x82 Jo\x89l M\x81ller", "René Joël Müller"},
        {"no-break space", "\xFF", "\u00A0"},
        {"ASCII", "Begin spel!", "Begin spel!"},
        {"controls", "\r\n\b\a\x0C\x7F", "\r\n\b\a\x0C\x7F"},
        {"colour sequence", "\x1b[1;33;44m\xDB", "\x1b[1;33;44m█"},
        {"clear screen", "\x1b[0;36m\x1b[2J\x1b[H", "\x1b[0;36m\x1b[2J\x1b[H"},
        {"high byte inside a sequence", "\x1b[1\xC4m\xC4", "\x1b[1\xC4m─"},
        {"two-byte escape", std::string("\x1b") + "7\xB0", std::string("\x1b") + "7░"},
        {"character set designation", "\x1b(0\xB1", "\x1b(0▒"},
        {"ESC right after ESC starts over", "\x1b\x1b[5m\xB2", "\x1b\x1b[5m▓"},
        {"CAN cancels a sequence", "\x1b[3\x18\xBA", "\x1b[3\x18║"},
        {"controls inside a sequence", "\x1b[2\r;3H\xCD", "\x1b[2\r;3H═"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShowBytes(Encode(c.door)), ShowBytes(c.wire)) << c.what;
}

TEST(CharsetEncoder, EveryUpperHalfByteComesBackAsItself) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string wire = Encode(std::string(1, static_cast<char>(b)));
        EXPECT_GE(wire.size(), 2u) << b;
        // The round trip also shows that no two upper-half bytes share a glyph, for then one would
        // come back as the other.
        EXPECT_EQ(ShowBytes(Decode(wire + "x")),
                  ShowBytes(std::string(1, static_cast<char>(b)) + "x"))
            << b;
    }
}

TEST(CharsetEncoder, CommandArgumentsAreNotTranslatedButStillCount) {
    platform::Utf8Encoder e;
    std::uint8_t out[platform::kMaxEncodedBytes];
    // An AVATAR repeat of 0xC4 goes out as it is.
    for (std::uint8_t b : {0x19, 0xC4, 0x05}) platform::NoteVerbatim(e, b);
    EXPECT_EQ(platform::EncodeUtf8(e, 0xC4, out), 3u);
    // An argument that is ESC is an ESC to the caller's terminal.
    platform::NoteVerbatim(e, 0x1B);
    EXPECT_EQ(e.state, platform::EncoderState::Escape);
    EXPECT_EQ(platform::EncodeUtf8(e, '[', out), 1u);
    // The same 0xC4 that took three bytes above takes one here, because the noted ESC and the [
    // have opened a sequence.
    EXPECT_EQ(platform::EncodeUtf8(e, 0xC4, out), 1u);
}

TEST(CharsetDecoder, CharactersBecomeTheirCodePage437BytesAndTheNextKeyArrives) {
    struct Case {
        const char* what;
        std::string wire;
        std::string keys;
    };
    // β and ß both give 0xE1, but the encoder sends ß for it, so β works in this direction only.
    // The overlong forms carry the bits of a plain slash, 0x2F, and must not yield one. In E2 C3
    // A9 the C3 cannot continue the character, so it ends the broken one and starts the é.
    const std::vector<Case> cases = {
        {"e acute", "é", "\x82"},
        {"e diaeresis", "ë", "\x89"},
        {"u diaeresis", "ü", "\x81"},
        {"sharp s", "ß", "\xE1"},
        {"beta stands for sharp s", "β", "\xE1"},
        {"box corner", "╔", "\xC9"},
        {"no-break space", "\u00A0", "\xFF"},
        {"ASCII", "abc", "abc"},
        {"euro sign: none in code page 437", "€", ""},
        {"emoji of four bytes", "\xF0\x9F\x98\x80", ""},
        {"smiley is a glyph of 0x01, never ^A", "☺", ""},
        {"house is the glyph of 0x7F, never DEL", "⌂", ""},
        {"C1 control", "\xC2\x85", ""},
        {"overlong slash in two bytes", "\xC0\xAF", ""},
        {"overlong slash in three bytes", "\xE0\x80\xAF", ""},
        {"overlong in four bytes", "\xF0\x80\x80\xAF", ""},
        {"surrogate", "\xED\xA0\x80", ""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", ""},
        {"lone 0xFF", "\xFF", ""},
        {"lone 0xFE", "\xFE", ""},
        {"stray continuation byte", "\xA9", ""},
        {"truncated by ASCII", "\xC3", ""},
        {"truncated three-byte", "\xE2\x95", ""},
        {"truncated by a new lead byte", "\xE2\xC3\xA9", "\x82"},
        {"truncated four-byte, then a character", "\xF0\x9F\x98ü", "\x81"},
        {"ESC is passed on", "\x1b[A", "\x1b[A"},
    };
    for (const Case& c : cases) {
        // The x shows that broken input does not take the next key with it: E2 95 followed by x
        // has to give x alone.
        EXPECT_EQ(ShowBytes(Decode(c.wire + "x")), ShowBytes(c.keys + "x")) << c.what;
        // The machine is back between characters: a second round gives the same.
        EXPECT_EQ(ShowBytes(Decode(c.wire + "x" + c.wire + "x")),
                  ShowBytes(c.keys + "x" + c.keys + "x"))
            << c.what;
    }
}

TEST(CharsetDecoder, NoByteEverDecodesToAControlUnlessItCameAsOne) {
    // Every two-byte and three-byte form with a CP437 byte is at least 0x80.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        std::uint8_t b = platform::Cp437HighByteFor(cp);
        // Zero means the character has no code page 437 byte. An answer of 0x01 for U+263A, the
        // smiley, would fail the check below.
        if (b != 0) {
            EXPECT_GE(b, 0x80) << static_cast<std::uint32_t>(cp);
        }
    }
}

struct Filtered {
    std::string passed;
    std::vector<std::pair<int, int>> reports;
};

// The filter cannot take back a byte it has passed on, so it holds whatever may still become a
// report. One byte can therefore release many: for "\x1b[1;5A" nothing comes out until the A, and
// then all six bytes do, which is why out has room for kReportHeldMax.
Filtered Filter(std::string_view input) {
    platform::CursorReportFilter f;
    Filtered got;
    for (char c : input) {
        std::uint8_t out[platform::kReportHeldMax];
        // Declared anew for each byte, so a report is recorded once and not again with the bytes
        // that follow it.
        std::optional<platform::CursorReport> report;
        std::size_t n = platform::FilterCursorReport(f, static_cast<std::uint8_t>(c), out, &report);
        got.passed.append(reinterpret_cast<const char*>(out), n);
        if (report) got.reports.emplace_back(report->row, report->column);
    }
    std::uint8_t out[platform::kReportHeldMax];
    // The input may end while bytes are still held. Without this step "\x1b[12;4" would vanish
    // instead of passing as keys.
    std::size_t n = platform::ReleaseHeld(f, out);
    got.passed.append(reinterpret_cast<const char*>(out), n);
    return got;
}

TEST(CursorReportFilter, ReportsAreTakenOutAndEverythingElsePasses) {
    struct Case {
        const char* what;
        std::string input;
        std::string passed;
        std::vector<std::pair<int, int>> reports;
    };
    // A final R is not enough: a missing column or a row of five digits makes the whole sequence
    // pass as keys. In "\x1b\x1b[2;2R" the second ESC releases the first and starts a new
    // candidate, so one ESC passes and the report is still found.
    const std::vector<Case> cases = {
        {"a report", "\x1b[12;40R", "", {{12, 40}}},
        {"between keys", "a\x1b[3;4Rb", "ab", {{3, 4}}},
        {"two in a row", "\x1b[1;1R\x1b[1;2R", "", {{1, 1}, {1, 2}}},
        {"cursor key", "\x1b[A", "\x1b[A", {}},
        {"key with modifiers", "\x1b[1;5A", "\x1b[1;5A", {}},
        {"ESC then a letter", "\x1bx", "\x1bx", {}},
        {"ESC before a report", "\x1b\x1b[2;2R", "\x1b", {{2, 2}}},
        {"no column", "\x1b[5;R", "\x1b[5;R", {}},
        {"too many digits", "\x1b[12345;1R", "\x1b[12345;1R", {}},
        {"cut off, then released", "\x1b[12;4", "\x1b[12;4", {}},
    };
    for (const Case& c : cases) {
        Filtered got = Filter(c.input);
        EXPECT_EQ(ShowBytes(got.passed), ShowBytes(c.passed)) << c.what;
        EXPECT_EQ(got.reports, c.reports) << c.what;
    }
}

}  // namespace
