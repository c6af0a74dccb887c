// The terminal driven through a pseudo-terminal named by TAVO_LOCAL: the test
// holds the other end and sees exactly the bytes the sysop's terminal would.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/wait.h"
#include "platform_fixtures.h"
#include "support/vt_screen.h"

namespace {

using platform::CellAt;
using platform::localScreen;
using platform_test::ScopedEnv;

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class PtyTerminalTest : public ::testing::Test {
   protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slaveName_ = ptsname(master_);
        local_.emplace("TAVO_LOCAL", slaveName_);
    }
    void TearDown() override {
        platform::TerminalRestore();
        platform::SetLinkWaitFd(-1);
        if (master_ >= 0) close(master_);
    }

    // Everything the terminal received until it has been quiet for `quietMs`.
    std::string Received(int quietMs = 100) {
        std::string bytes;
        for (;;) {
            struct pollfd p {
                master_, POLLIN, 0
            };
            if (poll(&p, 1, quietMs) <= 0) return bytes;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return bytes;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    struct termios SlaveMode() {
        struct termios t {};
        EXPECT_EQ(tcgetattr(master_, &t), 0);  // a pty master reports its slave's mode
        return t;
    }
    // Waits until the typed bytes have come through and the decoder has a key.
    bool KeyArrives() {
        for (int i = 0; i < 50; ++i) {
            if (platform::LocalKeyAvailable()) return true;
            usleep(10000);
        }
        return false;
    }

    void SetSize(int rows, int cols) {
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    }
    // A screen of text: row r holds "row r" and ends in its row letter in column 80.
    static void FillScreen() {
        for (int row = 1; row <= platform::kScreenRows; ++row) {
            std::string text = "row " + std::to_string(row);
            for (std::size_t i = 0; i < text.size(); ++i)
                CellAt(static_cast<int>(i) + 1, row) = {static_cast<std::uint8_t>(text[i]), 7};
            CellAt(80, row) = {static_cast<std::uint8_t>('A' + row - 1), 7};
        }
    }

    int master_ = -1;
    std::string slaveName_;
    ScopedEnv utf8_{"LC_ALL", "C.UTF-8"};
    std::optional<ScopedEnv> local_;
    platform_test::ScopedScreen screen_;
};

TEST_F(PtyTerminalTest, OpensInRawModeAndRestoresTheOriginal) {
    ASSERT_TRUE(SlaveMode().c_lflag & ICANON);
    platform::TerminalOpen();
    EXPECT_TRUE(platform::TerminalPresent());
    EXPECT_GE(platform::TerminalInputFd(), 0);
    // Untouched until the first drawing: start-up may yet find it is the caller's.
    EXPECT_TRUE(SlaveMode().c_lflag & ICANON);
    EXPECT_EQ(Received(50), "");
    platform::TerminalRestore();
    EXPECT_TRUE(SlaveMode().c_lflag & ICANON);
    Received();

    platform::TerminalOpen();
    platform::TerminalRefresh();
    struct termios raw = SlaveMode();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_TRUE(Received().starts_with("\x1b[0m\x1b[?7l\x1b[H\x1b[2J"));

    CellAt(5, 2) = {'S', 7};  // a message on row 2
    platform::TerminalRestore();
    EXPECT_TRUE(SlaveMode().c_lflag & ICANON);
    EXPECT_TRUE(SlaveMode().c_lflag & ECHO);
    EXPECT_FALSE(platform::TerminalPresent());
    EXPECT_EQ(platform::TerminalInputFd(), -1);
    // The message is drawn on the way out, then the mode goes back, with the
    // cursor on the row below the last one that shows anything.
    std::string last = Received();
    EXPECT_NE(last.find('S'), std::string::npos);
    const std::string giveBack = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[3;1H";
    ASSERT_GE(last.size(), giveBack.size());
    EXPECT_EQ(last.substr(last.size() - giveBack.size()), giveBack);
}

TEST_F(PtyTerminalTest, SecondRefreshSendsOnlyTheChangedCells) {
    platform::TerminalOpen();
    Received();
    for (int col = 1; col <= 80; ++col) CellAt(col, 1) = {'=', 0x1F};
    platform::TerminalRefresh();
    std::string full = Received();
    EXPECT_NE(full.find("\x1b[0;97;44m" + std::string(80, '=')), std::string::npos);

    platform::TerminalRefresh();
    EXPECT_EQ(Received(50), "");  // unchanged: not a byte

    CellAt(40, 10) = {0xDB, 0x0C};
    localScreen.curX = 41;
    localScreen.curY = 10;
    platform::TerminalRefresh();
    EXPECT_EQ(Received(), "\x1b[?25l\x1b[10;40H\x1b[0;91;40m█\x1b[?25h");
}

// Without UTF-8 no byte above 0x7F reaches the terminal: a block from the
// line-drawing set, the rest as ASCII; TAVO_LOCAL_CHARSET=CP437 keeps the PC bytes
// for a terminal with a PC font.
TEST_F(PtyTerminalTest, ANonUtf8LocaleGetsTheLineDrawingSet) {
    struct Case {
        const char* name;
        std::optional<std::string> charset;
        const char* drawn;
    };
    const std::vector<Case> cases = {
        {"locale", std::nullopt, "\x1b(0a\x1b(B@"},
        {"CP437", "cp437", "\xDB@"},
    };
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", "");  // empty: the next one decides
        ScopedEnv ctype("LC_CTYPE", "POSIX");
        ScopedEnv lang("LANG", "en_US.UTF-8");
        ScopedEnv chosen("TAVO_LOCAL_CHARSET", c.charset);
        platform::TerminalOpen();
        platform::TerminalRefresh();
        Received();
        CellAt(1, 2) = {0xDB, 0x0C};
        CellAt(2, 2) = {0x01, 0x0C};
        localScreen.curX = 3;
        localScreen.curY = 2;
        platform::TerminalRefresh();
        EXPECT_EQ(Received(),
                  std::string("\x1b[?25l\x1b[2;1H\x1b[0;1;31;40m") + c.drawn + "\x1b[?25h")
            << c.name;
        platform::TerminalRestore();
        Received();
        platform::ScreenReset();
    }
}

TEST_F(PtyTerminalTest, KeysAreDecodedFromTheTerminal) {
    platform::TerminalOpen();
    platform::TerminalRefresh();  // keys are read once the terminal is drawn on
    Received();
    Type("\x1b[Aq\x1b[21;3~\x1bOP");
    ASSERT_TRUE(KeyArrives());
    const std::pair<int, int> expected[] = {{0, 72}, {'q', 0}, {0, 113}, {0, 59}};
    for (auto [ascii, scan] : expected) {
        platform::PcKey k = platform::ReadLocalKey();
        EXPECT_EQ(k.ascii, ascii);
        EXPECT_EQ(k.scan, scan);
    }
    EXPECT_FALSE(platform::LocalKeyAvailable());
}

TEST_F(PtyTerminalTest, ALoneEscapeArrivesAfterTheEscapeTime) {
    platform::TerminalOpen();
    Received();
    Type("\x1b");
    usleep(20000);
    EXPECT_FALSE(platform::LocalKeyAvailable());  // could still be a sequence
    Clock::time_point start = Clock::now();
    platform::PcKey k = platform::ReadLocalKey();
    EXPECT_EQ(k.ascii, 27);
    EXPECT_EQ(k.scan, 0);
    EXPECT_LT(ElapsedMs(start), 500);
}

TEST_F(PtyTerminalTest, ReadLocalKeyShowsTheScreenFirst) {
    platform::TerminalOpen();
    Received();
    Type("k");
    CellAt(1, 1) = {'S', 7};
    EXPECT_EQ(platform::ReadLocalKey().ascii, 'k');
    EXPECT_NE(Received().find('S'), std::string::npos);
}

TEST_F(PtyTerminalTest, SuspendGivesTheTerminalBackAndResumeRedraws) {
    platform::TerminalOpen();
    platform::TerminalRefresh();
    Received();
    platform::TerminalSuspend();
    EXPECT_TRUE(SlaveMode().c_lflag & ICANON);
    EXPECT_EQ(Received(), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[1;1H");  // a blank screen: the top row
    CellAt(2, 2) = {'x', 7};
    platform::TerminalRefresh();  // suspended: the program owns the terminal
    EXPECT_EQ(Received(50), "");

    platform::TerminalResume();
    EXPECT_FALSE(SlaveMode().c_lflag & ICANON);
    std::string redraw = Received();
    EXPECT_EQ(redraw.rfind("\x1b[0m\x1b[?7l\x1b[H\x1b[2J", 0), 0u);
    EXPECT_GT(redraw.size(), 2000u);  // the whole screen again
}

TEST_F(PtyTerminalTest, IdleWaitLastsOneTickUnlessInputComes) {
    platform::TerminalOpen();
    Received();
    CellAt(3, 3) = {'w', 7};
    Clock::time_point start = Clock::now();
    platform::WaitForInputOrTick();
    long idle = ElapsedMs(start);
    EXPECT_GE(idle, 40);
    EXPECT_LT(idle, 1000);
    EXPECT_NE(Received().find('w'), std::string::npos);  // shown before sleeping

    // Input that waits ends every wait at once; the best of three keeps a busy
    // machine's scheduling out of the measure.
    auto atOnce = [] {
        long best = 1000000;
        for (int i = 0; i < 3; ++i) {
            Clock::time_point t0 = Clock::now();
            platform::WaitForInputOrTick();
            best = std::min(best, ElapsedMs(t0));
        }
        return best;
    };
    Type("z");
    EXPECT_LT(atOnce(), 40);
    EXPECT_TRUE(platform::LocalKeyAvailable());
    EXPECT_EQ(platform::ReadLocalKey().ascii, 'z');

    int link[2];
    ASSERT_EQ(pipe(link), 0);
    ASSERT_EQ(write(link[1], "c", 1), 1);
    platform::SetLinkWaitFd(link[0]);
    EXPECT_LT(atOnce(), 40);
    platform::SetLinkWaitFd(-1);
    close(link[0]);
    close(link[1]);
}

TEST_F(PtyTerminalTest, AHungUpTerminalStopsGivingKeys) {
    platform::TerminalOpen();
    platform::TerminalRefresh();  // keys are read once the terminal is drawn on
    Received();
    close(master_);
    master_ = -1;
    EXPECT_FALSE(platform::LocalKeyAvailable());
    Clock::time_point start = Clock::now();
    platform::WaitForInputOrTick();  // must not spin on the hang-up
    platform::WaitForInputOrTick();
    EXPECT_GE(ElapsedMs(start), 80);
    EXPECT_EQ(platform::TerminalInputFd(), -1);
    platform::TerminalRefresh();  // writing to a terminal that has gone is harmless
}

TEST(HeadlessTerminalTest, NoneAndStdioLinksRunWithoutATerminal) {
    platform_test::ScopedScreen screen;
    {
        ScopedEnv local("TAVO_LOCAL", "none");
        platform::TerminalOpen();
        EXPECT_FALSE(platform::TerminalPresent());
        EXPECT_EQ(platform::TerminalInputFd(), -1);
        EXPECT_FALSE(platform::LocalKeyAvailable());
        platform::TerminalRefresh();
        platform::TerminalRestore();
    }
}

// With TAVO_LOCAL unset the terminal is standard output when that is a tty, unless
// a caller link of any port is stdio. Standard output is a pseudo-terminal here
// for the length of each case (nothing may print meanwhile, so the results are
// checked afterwards).
TEST(HeadlessTerminalTest, StandardOutputIsTheTerminalUnlessTheCallerIsOnIt) {
    platform_test::ScopedScreen screen;
    ScopedEnv local("TAVO_LOCAL", std::nullopt);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);

    struct Case {
        const char* link;  // the variable set to "stdio", or none
        bool present;
    };
    const Case cases[] = {
        {nullptr, true}, {"TAVO_COM3", false}, {"TAVO_COM12", false}, {"TAVO_COM255", false}};
    bool present[std::size(cases)] = {};
    std::fflush(stdout);
    std::cout.flush();
    int savedOut = dup(1);
    ASSERT_GE(savedOut, 0);
    dup2(slave, 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::optional<ScopedEnv> link;
        if (cases[i].link) link.emplace(cases[i].link, "stdio");
        platform::TerminalOpen();
        present[i] = platform::TerminalPresent();
        platform::TerminalRestore();
        char drain[4096];
        struct pollfd p {
            master, POLLIN, 0
        };
        while (poll(&p, 1, 0) > 0 && read(master, drain, sizeof drain) > 0) {
        }
    }
    dup2(savedOut, 1);
    close(savedOut);
    close(slave);
    close(master);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(present[i], cases[i].present)
            << (cases[i].link ? cases[i].link : "no stdio link");
    }
}

TEST(HeadlessTerminalTest, AnUnopenableDeviceRunsHeadless) {
    ScopedEnv local("TAVO_LOCAL", "/nonexistent/tty");
    platform::TerminalOpen();
    EXPECT_FALSE(platform::TerminalPresent());
    platform::TerminalRestore();
}

// A terminal smaller than the screen shows the rows and columns that fit, each
// in its own place; the sysop is told once, on the last row, what the door wants.
TEST_F(PtyTerminalTest, SmallerTerminalShowsWhatFitsAndSaysSoOnce) {
    struct Case {
        int rows, cols;
    };
    for (Case c : {Case{24, 80}, Case{20, 60}, Case{40, 120}}) {
        SetSize(c.rows, c.cols);
        FillScreen();
        platform::TerminalOpen();
        platform::TerminalRefresh();
        vt::Screen sysop(c.rows, c.cols);
        sysop.Feed(Received());
        const std::string size = std::to_string(c.cols) + "x" + std::to_string(c.rows);
        EXPECT_EQ(sysop.pastRightEdge, 0) << size;
        EXPECT_EQ(sysop.belowLastRow, 0) << size;
        int shownRows = std::min(c.rows, 25);
        for (int row = 1; row <= shownRows; ++row) {
            std::string want = "row " + std::to_string(row);
            if (c.cols >= 80)
                want += std::string(80 - want.size() - 1, ' ') + static_cast<char>('A' + row - 1);
            if (row == c.rows && c.rows < 25) {
                EXPECT_NE(sysop.Row(row).find("wants an 80x25 terminal; this one is " + size),
                          std::string::npos)
                    << sysop.Text();
            } else {
                EXPECT_EQ(sysop.Row(row), want) << size << "\n" << sysop.Text();
            }
        }
        for (int row = shownRows + 1; row <= c.rows; ++row) EXPECT_EQ(sysop.Row(row), "") << size;
        platform::TerminalRestore();
        Received();
    }
}

// SIGWINCH: the size is read again and the screen drawn whole, from a cleared
// terminal, at the new size.
TEST_F(PtyTerminalTest, ResizeRedrawsTheWholeScreen) {
    FillScreen();
    platform::TerminalOpen();
    platform::TerminalRefresh();
    Received();
    platform::TerminalRefresh();
    EXPECT_EQ(Received(50), "");  // nothing changed

    SetSize(30, 100);
    platform::TerminalResizedFromSignal();
    platform::TerminalRefresh();
    std::string redraw = Received();
    ASSERT_NE(redraw.find("\x1b[2J"), std::string::npos);
    vt::Screen sysop(30, 100);
    sysop.Feed(redraw);
    for (int row = 1; row <= 25; ++row) {
        std::string want = "row " + std::to_string(row) + " ";
        EXPECT_EQ(sysop.Row(row).substr(0, want.size()), want) << sysop.Text();
    }
    EXPECT_EQ(sysop.Row(25).back(), 'Y');
    EXPECT_EQ(sysop.Row(26), "");
}

// A terminal that is not read (a stopped terminal program) never holds up the
// door: a refresh that cannot write returns at once, and once the terminal
// takes bytes again it is brought up to the screen as it is then.
TEST_F(PtyTerminalTest, ATerminalThatIsNotReadNeverBlocks) {
    platform::TerminalOpen();
    platform::TerminalRefresh();
    Received();
    // Fill the terminal from the door's side until it takes no more.
    int fill = open(slaveName_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fill, 0);
    const std::string block(1024, '.');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    close(fill);

    auto start = Clock::now();
    for (int round = 0; round < 50; ++round) {
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 80; ++col)
                CellAt(col, row) = {static_cast<std::uint8_t>('a' + round % 26), 7};
        }
        platform::TerminalRefresh();
    }
    EXPECT_LT(ElapsedMs(start), 2000);

    FillScreen();  // the screen as it stands when the terminal reads again
    std::string shown;
    vt::Screen sysop(25, 80);
    for (int i = 0; i < 100 && !sysop.Contains("row 25"); ++i) {
        shown += Received(20);
        platform::TerminalRefresh();
        sysop = vt::Screen(25, 80);
        std::size_t clear = shown.rfind("\x1b[2J");
        sysop.Feed(clear == std::string::npos ? shown : shown.substr(clear));
    }
    shown += Received(50);
    sysop = vt::Screen(25, 80);
    sysop.Feed(shown);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(sysop.Row(row).substr(0, 4), "row ") << sysop.Text();
}

}  // namespace
