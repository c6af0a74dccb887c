// The whole output pipeline to a caller on a real link, in each charset: the
// same console operations give today's bytes to a code-page-437 caller and
// glyphs to a UTF-8 caller, with moves counted in characters.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_device.h"
#include "console/fossil.h"
#include "console/screen_output.h"
#include "console/terminal_emulation.h"
#include "game/boxes.h"
#include "platform/link/caller_charset.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "support/link_fixture.h"
#include "support/screen_dump.h"
#include "texts/control_codes.h"

namespace {

using linktest::CallerSocket;
using linktest::Show;
using platform::CallerCharset;

// The caller's terminal reading on its own thread until told the door is done;
// then it takes what is still on its way.
class ReadingCaller {
   public:
    explicit ReadingCaller(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~ReadingCaller() { Finish(); }
    ReadingCaller(const ReadingCaller&) = delete;
    ReadingCaller& operator=(const ReadingCaller&) = delete;

    std::string Finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        got_ += linktest::ReadFrom(fd_, 0, 0);
        return got_;
    }

   private:
    void Run() {
        while (!done_) got_ += linktest::ReadFrom(fd_, 10, 0);
    }

    int fd_;
    std::string got_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class CharsetOutputTest : public ::testing::Test {
   protected:
    void SetUp() override {
        linktest::ResetDoor(false);
        ResetLocalScreen();
        ResetTerminalEmulation();
        ResetControlCodes();
        console = ConsoleState{};
        SetLocalTextAttr(7);
        console.remoteAttr = 7;
        session.ansiEnabled = true;
        SetComPort(0);
        ASSERT_TRUE(FossilInit());
        InstallConsoleDevice();
    }
    void TearDown() override {
        RestoreStandardStreams();
        FossilDeinit();
        linktest::ResetDoor(false);
        platform::SetCallerCharset(CallerCharset::Cp437);
    }
    // What the caller receives for `action`, done from the top left corner. The
    // caller reads while the door sends, as a terminal does, so the door's wait
    // for its output to be taken ends when it is taken.
    std::string Receives(CallerCharset charset, const std::function<void()>& action) {
        platform::SetCallerCharset(charset);
        platform::ScreenGotoXY(1, 1);
        ReadingCaller reader(caller.caller);
        action();
        std::cout.flush();
        FossilWaitSent();
        return reader.Finish();
    }

    linktest::FakeClock clock;
    linktest::TypedKeyboard keyboard;
    CallerSocket caller;  // before SetUp opens COM1
};

struct GoldenCase {
    const char* name;
    std::function<void()> action;
    std::string cp437;
    std::string utf8;
};

TEST_F(CharsetOutputTest, GoldenBytesInEachCharset) {
    const std::string divider = "\xC7" + std::string(9, '\xC4') + "\xC5" + std::string(9, '\xC4') +
                                "\xC5" + std::string(9, '\xC4') + "\xB6";
    const std::string nine = "─────────";
    const std::vector<GoldenCase> cases = {
        // The move to the inside after the left side sends nothing: the cursor is
        // there, one character on, however many bytes the side took.
        {"box corner", [] { DrawDoubleBox(10, 5, 1, 2); },
         "\x1b[5;10H\xC9\xCD\xBB\x1b[6;10H\xBA \xBA\x1b[7;10H\xC8\xCD\xBC",
         "\x1b[5;10H╔═╗\x1b[6;10H║ ║\x1b[7;10H╚═╝"},
        // After 31 characters (93 bytes in UTF-8) the cursor is 4 columns short of 40.
        {"divider row and a move after it",
         [&] {
             ConsoleGotoXY(5, 12);
             std::cout << divider << std::flush;
             ConsoleGotoXY(40, 12);
         },
         "\x1b[12;5H" + divider + "\x1b[4C",
         "\x1b[12;5H╟" + nine + "┼" + nine + "┼" + nine + "╢\x1b[4C"},
        {"clear screen", [] { ConsoleClrScr(); }, ":\b \b\x1b[0;36m\x1b[2J\x1b[H",
         ":\b \b\x1b[0;36m\x1b[2J\x1b[H"},
        {"a name shown literally", [] { WriteLiteral("Ren\x82 \x89\x01"); }, "Ren\x82 \x89?",
         "René ë?"},
        {"AVATAR repeat in a text: its arguments untouched",
         [] { std::cout << "\x19\xC4\x05\xC4" << std::flush; }, "\x19\xC4\x05\xC4",
         "\x19\xC4\x05─"},
        {"not an AVATAR command: both bytes are text",
         [] { std::cout << "\x16\xC4" << std::flush; }, "\x16\xC4", "\x16─"},
        {"colour and text",
         [] {
             ConsoleTextColor(14);
             std::cout << "\xDB\xB2" << std::flush;
         },
         "\x1b[1;33m\xDB\xB2", "\x1b[1;33m█▓"},
    };
    for (const GoldenCase& c : cases) {
        ResetLocalScreen();
        ResetTerminalEmulation();
        SetLocalTextAttr(7);
        console.remoteAttr = 7;
        EXPECT_EQ(Show(Receives(CallerCharset::Cp437, c.action)), Show(c.cp437)) << c.name;
        ResetLocalScreen();
        ResetTerminalEmulation();
        SetLocalTextAttr(7);
        console.remoteAttr = 7;
        EXPECT_EQ(Show(Receives(CallerCharset::Utf8, c.action)), Show(c.utf8)) << c.name;
    }
}

// Plain text goes to the link and the local screen in runs; a hook on every sent
// byte makes it go one character at a time. Both give the caller the same bytes
// and the sysop the same screen, with stop keys armed and without.
// Character and attribute of every cell, as bytes.
std::string ScreenCells() {
    std::string cells;
    for (const platform::Cell& c : platform::localScreen.cells) {
        cells += static_cast<char>(c.ch);
        cells += static_cast<char>(c.attr);
    }
    return cells;
}
void IgnoreByte(std::uint8_t) {}

TEST_F(CharsetOutputTest, TextInRunsReachesBothSidesAsOneCharacterAtATime) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) +
                " \xDB\xB2\xB1 plain text";
        text += "\x16\x01\x1E avatar\x19-\x07 ``quote`` \x1b[0m\r\n";
    }
    for (const char* keys : {"", "sS"}) {
        struct Side {
            std::string bytes;
            std::string cells;
        } sides[2];
        for (int oneAtATime = 0; oneAtATime < 2; ++oneAtATime) {
            ResetLocalScreen();
            ResetTerminalEmulation();
            ResetControlCodes();
            SetLocalTextAttr(7);
            console.remoteAttr = 7;
            stopKeys = keys;
            session.sendCharHook = oneAtATime ? IgnoreByte : nullptr;
            sides[oneAtATime].bytes =
                Receives(CallerCharset::Cp437, [&] { std::cout << text << std::flush; });
            session.sendCharHook = nullptr;
            stopKeys.clear();
            sides[oneAtATime].cells = ScreenCells();
        }
        EXPECT_GT(sides[0].bytes.size(), text.size() / 2) << keys;
        EXPECT_EQ(Show(sides[0].bytes), Show(sides[1].bytes)) << "stop keys \"" << keys << "\"";
        EXPECT_EQ(Show(sides[0].cells), Show(sides[1].cells)) << "stop keys \"" << keys << "\"";
    }
}

TEST_F(CharsetOutputTest, ANameTypedInUtf8IsReadAsCodePage437AndEchoedAsUtf8) {
    platform::SetCallerCharset(CallerCharset::Utf8);
    std::thread typist([&] {
        for (std::string_view part :
             {"Ren", "\xC3", "\xA9 ", "\xF0\x9F\x98\x80", "\xC3\xAB", "\r"}) {
            caller.Send(part);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ReadingCaller screen(caller.caller);
    std::string line = ConsoleReadLine();
    typist.join();
    FossilWaitSent();
    EXPECT_EQ(Show(line), Show("Ren\x82 \x89"));
    EXPECT_EQ(Show(screen.Finish()), Show("René ë\r\n"));
}

}  // namespace
