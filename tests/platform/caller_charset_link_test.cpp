// The caller's charset on a real link: what reaches the wire, what reaches the
// door's input, split writes, telnet before UTF-8, and cursor reports kept out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/link/caller_charset.h"
#include "platform/link/link.h"
#include "support/link_fixture.h"

namespace {

using linktest::CallerSocket;
using linktest::DoorReads;
using linktest::DoorWrites;
using linktest::Show;
using platform::CallerCharset;

class CharsetLinkTest : public ::testing::Test {
   protected:
    // The charset and the owed reports outlast the link, so releasing it is not enough: they would
    // carry over into the next test.
    void TearDown() override {
        platform::LinkRelease();
        platform::SetCallerCharset(CallerCharset::Cp437);
        platform::ExpectCursorReports(0);
    }
    static void Open(CallerCharset charset) {
        platform::SetCallerCharset(charset);
        ASSERT_TRUE(platform::LinkOpen(0));
    }
};

TEST_F(CharsetLinkTest, ACodePage437CallerGetsTheBytesAsTheyAre) {
    CallerSocket caller;
    Open(CallerCharset::Cp437);
    DoorWrites("\xC9\xCD\xBB Caf\x82");
    EXPECT_EQ(Show(caller.Receive()), Show("\xC9\xCD\xBB Caf\x82"));
    // In UTF-8 these two bytes are one é; for this caller they must arrive as two keys.
    caller.Send("\xC3\xA9");
    EXPECT_EQ(Show(DoorReads(2)), Show("\xC3\xA9"));
}

TEST_F(CharsetLinkTest, AUtf8CallerGetsGlyphsAndHisCharactersArriveAsBytes) {
    CallerSocket caller;
    Open(CallerCharset::Utf8);
    DoorWrites("\xC9\xCD\xBB Caf\x82\x1b[1;33m");
    EXPECT_EQ(Show(caller.Receive()), Show("╔═╗ Café\x1b[1;33m"));
    caller.Send("Ren\xC3\xA9\r");
    EXPECT_EQ(Show(DoorReads(5)), Show("Ren\x82\r"));
}

TEST_F(CharsetLinkTest, CommandBytesGoOutUntranslated) {
    CallerSocket caller;
    Open(CallerCharset::Utf8);
    // The middle byte is the character to repeat, and the command has room for one byte there.
    // Sent as the three bytes of ─ it would break the command, while the same 0xC4 from DoorWrites
    // is text and is translated.
    const std::uint8_t repeat[] = {0x19, 0xC4, 0x05};
    platform::LinkWriteCommandBytes(repeat, sizeof repeat);
    DoorWrites("\xC4");
    EXPECT_EQ(Show(caller.Receive()), Show("\x19\xC4\x05─"));
}

TEST_F(CharsetLinkTest, CharactersSplitAcrossWritesStillDecode) {
    CallerSocket caller;
    Open(CallerCharset::Utf8);
    // The pauses make it likely that the parts arrive in separate reads, so the decoder has to
    // keep half a character from one to the next.
    std::thread typist([&] {
        // é, ë, ü, an emoji of four bytes (dropped), a truncated sequence, a lone 0xFF.
        for (std::string_view part : {"\xC3", "\xA9", "\xC3\xAB\xC3", "\xBC", "\xF0\x9F", "\x98",
                                      "\x80", "a\xE2\x95", "b\xFF", "c"}) {
            caller.Send(part);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::string got = DoorReads(6);
    typist.join();
    // The literal is split because \x81 followed directly by abc would be read as one longer hex
    // escape.
    EXPECT_EQ(Show(got), Show("\x82\x89\x81"
                              "abc"));
}

TEST_F(CharsetLinkTest, TelnetIsUndoneBeforeUtf8) {
    CallerSocket caller("telnet");
    Open(CallerCharset::Utf8);
    // A no-break space is 0xFF in code page 437; in UTF-8 it holds no IAC.
    DoorWrites("\xFF");
    // Translated first, 0xFF becomes C2 A0, which needs no doubling for telnet.
    EXPECT_EQ(Show(caller.Receive()), Show("\xC2\xA0"));
    // A telnet command between the two bytes of an é.
    caller.Send("\xC3\xFF\xF1\xA9x");
    // Taking FF F1 out leaves C3 A9, which is é or 0x82, and then the x.
    EXPECT_EQ(Show(DoorReads(2)), Show("\x82x"));
}

TEST_F(CharsetLinkTest, TextAfterAPurgeInTheMiddleOfASequenceIsTranslated) {
    CallerSocket caller;
    Open(CallerCharset::Utf8);
    // This write stops inside a colour sequence, where bytes pass untranslated. The purge must end
    // that state, or 0xC9 would go out raw as part of the sequence.
    DoorWrites("\x1b[1;3");
    caller.Receive();
    platform::LinkPurgeOutput();
    DoorWrites("\xC9");
    EXPECT_EQ(Show(caller.Receive()), Show("╔"));
}

TEST_F(CharsetLinkTest, TheCharsetOutlivesAReopenedLink) {
    CallerSocket caller;
    Open(CallerCharset::Utf8);
    platform::LinkRelease();
    ASSERT_TRUE(platform::LinkOpen(0));
    DoorWrites("\xB0");
    EXPECT_EQ(Show(caller.Receive()), Show("░"));
}

TEST_F(CharsetLinkTest, AnOwedCursorReportNeverBecomesKeys) {
    CallerSocket caller;
    Open(CallerCharset::Utf8);
    platform::ExpectCursorReports(1);
    // The report in the middle goes to TakeCursorReport, which leaves five bytes as keys. The ESC
    // [A at the end starts like a report but is none, so it comes through whole.
    caller.Send("a\x1b[5;7Rb\x1b[A");
    EXPECT_EQ(Show(DoorReads(5)), Show("ab\x1b[A"));
    std::optional<platform::CursorReport> report = platform::TakeCursorReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->row, 5);
    EXPECT_EQ(report->column, 7);
    EXPECT_EQ(platform::CursorReportsOwed(), 0);
    // Nothing owed any more: a report is the caller's keys again.
    caller.Send("\x1b[1;1R");
    EXPECT_EQ(Show(DoorReads(6)), Show("\x1b[1;1R"));
}

TEST_F(CharsetLinkTest, AnEscHeldAsAPossibleReportIsAKeyAfterAShortWhile) {
    CallerSocket caller;
    Open(CallerCharset::Cp437);
    platform::ExpectCursorReports(1);
    // With a report owed, a lone ESC may be its first byte, so it is held back. No other byte
    // follows to settle the matter, so it takes a time limit to turn it into a key.
    caller.Send("\x1b");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Show(DoorReads(1)), Show("\x1b"));
    EXPECT_LT(linktest::MillisSince(t0), 1500.0);
}

// The wire bytes one at a time, as the link always made them: the caller's
// charset, then telnet's doubled 0xFF.
std::string OneByOne(std::string_view text, CallerCharset charset, bool telnet) {
    platform::Utf8Encoder encoder;
    std::string wire;
    for (char c : text) {
        std::uint8_t out[platform::kMaxEncodedBytes];
        std::size_t n = 1;
        out[0] = static_cast<std::uint8_t>(c);
        if (charset == CallerCharset::Utf8) n = platform::EncodeUtf8(encoder, out[0], out);
        for (std::size_t i = 0; i < n; ++i) {
            wire += static_cast<char>(out[i]);
            if (telnet && out[i] == 0xFF) wire += '\xFF';
        }
    }
    return wire;
}

// Text in runs goes out exactly as it did byte by byte, on every link kind and
// in both charsets, whatever the writes are cut into and also when it is far
// more than the buffer holds: ANSI sequences with high bytes inside them, 0xFF
// at the ends and in the middle, box characters, a sequence cut off by ESC.
TEST_F(CharsetLinkTest, RunsGoOutAsByteByByte) {
    std::string text;
    for (int i = 0; text.size() < 60000; ++i) {
        text += "\xFF\x1b[1;3" + std::to_string(i % 8) + "m\xC9\xCD\xBB Line " + std::to_string(i);
        text += " caf\x82 \x1b[\xFF\x80m\x1b\x1b[0m plain text\xFF\xFF\x1b(B\xB0\r\n\x1b[";
        // Parameters and intermediates, a sequence ended by CAN and one by ESC.
        text += "\x1b[?25;1 q\xB3\x1b[12\x18\xB3\x1b[3;4\x1b[5m\xB3";
    }
    for (const char* scheme : {"fd", "telnet"}) {
        for (CallerCharset charset : {CallerCharset::Cp437, CallerCharset::Utf8}) {
            for (std::size_t cut :
                 {std::size_t{1}, std::size_t{7}, std::size_t{128}, std::size_t{100000}}) {
                SCOPED_TRACE(std::string(scheme) +
                             (charset == CallerCharset::Utf8 ? " UTF-8" : "") + " writes of " +
                             std::to_string(cut));
                CallerSocket caller(scheme);
                Open(charset);
                const std::string want = OneByOne(text, charset, scheme == std::string("telnet"));
                auto got = std::async(std::launch::async, [&] {
                    return linktest::ReadExactly(caller.caller, want.size());
                });
                for (std::size_t at = 0; at < text.size(); at += cut) {
                    std::string_view part = std::string_view(text).substr(at, cut);
                    platform::LinkWriteBytes(reinterpret_cast<const std::uint8_t*>(part.data()),
                                             part.size());
                }
                platform::LinkRelease();
                std::string wire = got.get();
                ASSERT_EQ(wire.size(), want.size());
                EXPECT_TRUE(wire == want)
                    << "first difference at "
                    << std::mismatch(wire.begin(), wire.end(), want.begin()).first - wire.begin();
                platform::SetCallerCharset(CallerCharset::Cp437);
            }
        }
    }
}

}  // namespace
