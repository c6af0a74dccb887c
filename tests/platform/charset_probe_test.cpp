// The "auto" probe against callers on a pseudo-terminal, each an emulated
// terminal: one that decodes UTF-8, one with a PC font, one that never answers
// and one that answers too late.
#include "platform/link/charset_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/link/caller_charset.h"
#include "platform/link/link.h"
#include "support/link_fixture.h"
#include "support/test_terminal.h"

namespace {

using platform::CallerCharset;
using testterm::Decoding;

// The caller's terminal, answering on its own thread as a real one does.
class AnsweringCaller {
   public:
    AnsweringCaller(int fd, Decoding decoding, bool answers, int delayMs = 0)
        : fd_(fd), terminal_(decoding, answers), delayMs_(delayMs), thread_([this] { Run(); }) {}
    ~AnsweringCaller() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string Row(int row) {
        std::lock_guard<std::mutex> lock(mutex_);
        return terminal_.RowText(row);
    }
    int Column() {
        std::lock_guard<std::mutex> lock(mutex_);
        return terminal_.Column();
    }

   private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = terminal_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
            }
            if (answer.empty()) continue;
            if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            linktest::WriteAll(fd_, answer);
        }
    }

    int fd_;
    testterm::Terminal terminal_;
    int delayMs_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct ProbeCase {
    const char* name;
    Decoding decoding;
    bool answers;
    int delayMs;
    CallerCharset want;
};
// The case's name in test output, not its bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class CharsetProbeTest : public ::testing::TestWithParam<ProbeCase> {
   protected:
    void TearDown() override {
        platform::LinkRelease();
        platform::SetCallerCharset(CallerCharset::Cp437);
        platform::ExpectCursorReports(0);
    }
};

TEST_P(CharsetProbeTest, DecidesWithinTheWaitAndLeavesNoTrace) {
    const ProbeCase& c = GetParam();
    linktest::CallerPty pty;
    ASSERT_TRUE(platform::LinkOpen(0));
    // Something on the caller's line already, and a key typed ahead.
    linktest::WriteAll(pty.slave, "BBS> ");
    linktest::WriteAll(pty.master, "x");
    AnsweringCaller caller(pty.master, c.decoding, c.answers, c.delayMs);

    auto t0 = std::chrono::steady_clock::now();
    CallerCharset got = platform::ProbeCallerCharset();
    double ms = linktest::MillisSince(t0);
    EXPECT_EQ(got, c.want);
    EXPECT_LT(ms, 2000.0);  // half a second, and room for a loaded machine
    if (!c.answers || c.delayMs > 0) {
        EXPECT_GE(ms, 450.0);
    }

    // The typed key is still a key; a report that comes late never is.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs + 100));
    linktest::WriteAll(pty.master, "y");
    EXPECT_EQ(linktest::Show(linktest::DoorReads(2)), "xy");

    // What the probe printed is gone, and the cursor is where it was.
    caller.Stop();
    EXPECT_EQ(caller.Row(1), "BBS> " + std::string(testterm::kCols - 5, ' ')) << c.name;
    EXPECT_EQ(caller.Column(), 6);
}

TEST_F(CharsetProbeTest, NearTheRightEdgeTheCharacterGoesToColumnOne) {
    linktest::CallerPty pty;
    ASSERT_TRUE(platform::LinkOpen(0));
    linktest::WriteAll(pty.slave, std::string(78, 'x'));
    AnsweringCaller caller(pty.master, Decoding::Utf8, true);
    EXPECT_EQ(platform::ProbeCallerCharset(), CallerCharset::Utf8);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    caller.Stop();
    // It cannot wrap there; column 1 holds a blank where it stood.
    EXPECT_EQ(caller.Row(1), " " + std::string(77, 'x') + "  ");
    EXPECT_EQ(caller.Column(), 1);
}

// More keys typed ahead than the door's input buffer holds: the answer could
// only come behind them, so the probe gives up at once, and every key stays.
TEST_F(CharsetProbeTest, KeysFillingTheBufferEndTheProbeWithoutSpinning) {
    linktest::CallerPty pty;
    ASSERT_TRUE(platform::LinkOpen(0));
    const std::string keys(2 * platform::kLinkInputBufferSize, 'k');
    linktest::WriteAll(pty.master, keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::clock_t cpu0 = std::clock();
    EXPECT_EQ(platform::ProbeCallerCharset(), CallerCharset::Cp437);
    double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 200.0);  // a spin holds the processor for the whole half second

    std::string got = linktest::DoorReads(keys.size());
    EXPECT_EQ(got, keys);
}

const ProbeCase kProbeCases[] = {
    {"Utf8Terminal", Decoding::Utf8, true, 0, CallerCharset::Utf8},
    {"PcFontTerminal", Decoding::Cp437, true, 0, CallerCharset::Cp437},
    {"SilentTerminal", Decoding::Cp437, false, 0, CallerCharset::Cp437},
    {"Utf8TerminalAnsweringLate", Decoding::Utf8, true, 700, CallerCharset::Cp437},
};

INSTANTIATE_TEST_SUITE_P(Callers, CharsetProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
