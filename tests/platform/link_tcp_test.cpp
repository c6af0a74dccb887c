// tcp:HOST:PORT, the door connecting back to a port the BBS listens on; and
// which link a port is when the command line, the variables and a drop file
// all name one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/link/link.h"
#include "platform_fixtures.h"
#include "support/link_fixture.h"

namespace {

using platform_test::ScopedEnv;

// A port the test listens on, as the BBS does.
struct Listener {
    explicit Listener(int family = AF_INET) {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&ss);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *in;
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            len = sizeof *in6;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    }
    ~Listener() {
        for (int f : {fd, caller})
            if (f >= 0) ::close(f);
    }
    bool Accept() {
        caller = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        return caller >= 0;
    }
    int fd = -1;
    int caller = -1;
    unsigned port = 0;
};

// TCP_NODELAY as the socket has it; -1 when it cannot be read.
int NoDelay(int fd) {
    int on = 0;
    socklen_t len = sizeof on;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0) return -1;
    return on != 0 ? 1 : 0;
}

// A loopback connection to the listener, made blocking as a BBS hands it over.
int ConnectTo(const Listener& bbs) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(bbs.port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The descriptor of this process whose socket is the other end of `peer`.
int OtherEndOf(int peer) {
    sockaddr_storage want{};
    socklen_t wantLen = sizeof want;
    if (::getpeername(peer, reinterpret_cast<sockaddr*>(&want), &wantLen) != 0) return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage got{};
        socklen_t gotLen = sizeof got;
        if (fd == peer || ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gotLen) != 0)
            continue;
        if (gotLen == wantLen && std::memcmp(&got, &want, gotLen) == 0) return fd;
    }
    return -1;
}

class LinkTcp : public ::testing::Test {
   protected:
    void TearDown() override {
        platform::LinkRelease();
        platform::SetCommandLineLink("");
    }
};

TEST_F(LinkTcp, ConnectsToTheBbsPortAndCarriesBytesBothWays) {
    struct Case {
        int family;
        const char* host;
    };
    for (Case c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET, "localhost"},
                   Case{AF_INET, "LocalHost"}, Case{AF_INET6, "[::1]"}}) {
        SCOPED_TRACE(c.host);
        Listener bbs(c.family);
        if (bbs.fd < 0) {
            ASSERT_EQ(c.family, AF_INET6) << "no loopback listener";
            continue;  // a system without IPv6 loopback
        }
        ScopedEnv link("TAVO_COM1", "tcp:" + std::string(c.host) + ":" + std::to_string(bbs.port));
        ASSERT_TRUE(platform::LinkOpen(0));
        ASSERT_TRUE(bbs.Accept());
        EXPECT_TRUE(platform::LinkCarrier());
        const std::string bytes("ab\xff\x00\r\n", 6);
        linktest::WriteAll(bbs.caller, bytes);
        EXPECT_EQ(linktest::Show(linktest::DoorReads(bytes.size())), linktest::Show(bytes));
        linktest::DoorWrites(bytes);
        EXPECT_EQ(linktest::Show(linktest::ReadExactly(bbs.caller, bytes.size())),
                  linktest::Show(bytes));
        // The BBS ends the call: the door sees its carrier go.
        ::close(bbs.caller);
        bbs.caller = -1;
        for (int i = 0; i < 100 && platform::LinkCarrier(); ++i) ::usleep(10000);
        EXPECT_FALSE(platform::LinkCarrier());
        platform::LinkRelease();
    }
}

// Releasing the link closes the connection: it is the door's own, and the BBS
// learns from it that the door is done.
TEST_F(LinkTcp, ReleaseClosesTheConnection) {
    Listener bbs;
    ASSERT_GE(bbs.fd, 0);
    ScopedEnv link("TAVO_COM1", "tcp:127.0.0.1:" + std::to_string(bbs.port));
    ASSERT_TRUE(platform::LinkOpen(0));
    ASSERT_TRUE(bbs.Accept());
    platform::LinkRelease();
    EXPECT_TRUE(linktest::SeesHangUp(bbs.caller));
}

void Interrupted(int) {}

// A BBS slow to take the connection (its queue of new ones full), while signals
// keep coming (the sysop's terminal resized, say): the door waits on for it.
TEST_F(LinkTcp, SignalsDuringTheConnectDoNotEndIt) {
    Listener bbs;
    ASSERT_GE(bbs.fd, 0);
    // Connections nobody takes until one no longer gets through at once.
    std::vector<int> waiting;
    for (int i = 0; i < 16; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(bbs.port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        waiting.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) == 0) break;
    }
    struct sigaction sa {};
    sa.sa_handler = Interrupted;  // no SA_RESTART, as the door's own handlers
    struct sigaction old {};
    ::sigaction(SIGALRM, &sa, &old);
    itimerval every2ms{{0, 2000}, {0, 2000}};
    ::setitimer(ITIMER_REAL, &every2ms, nullptr);
    // The BBS takes its waiting callers after a moment, and so the door's too.
    std::atomic<bool> connected{false};
    std::thread bbsSide([&] {
        ::usleep(100000);
        ::fcntl(bbs.fd, F_SETFL, O_NONBLOCK);
        while (!connected) {
            int fd = ::accept4(bbs.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) waiting.push_back(fd);
            ::usleep(10000);
        }
    });
    ScopedEnv link("TAVO_COM1", "tcp:127.0.0.1:" + std::to_string(bbs.port));
    bool opened = platform::LinkOpen(0);
    connected = true;
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    bbsSide.join();
    for (int fd : waiting) ::close(fd);
    EXPECT_TRUE(opened);
}

// Anything but a loopback address, and anything that is not HOST:PORT, is no link;
// no name is looked up and nothing is connected to.
TEST_F(LinkTcp, OnlyLoopbackUnlessTheSysopAllowsOthers) {
    Listener bbs;
    ASSERT_GE(bbs.fd, 0);
    const std::string port = std::to_string(bbs.port);
    for (std::optional<std::string> any :
         {std::optional<std::string>{}, std::optional<std::string>{"0"},
          std::optional<std::string>{"yes"}}) {
        ScopedEnv allow("TAVO_TCP_ANY", any);
        for (const std::string& value : std::vector<std::string>{
                 "tcp:", "tcp:127.0.0.1", "tcp:127.0.0.1:", "tcp::" + port, "tcp:127.0.0.1:0",
                 "tcp:127.0.0.1:65536", "tcp:127.0.0.1:99999999", "tcp:127.0.0.1:2x",
                 "tcp:[::1:" + port, "tcp:10.0.0.1:" + port, "tcp:192.168.1.1:" + port,
                 "tcp:[2001:db8::1]:" + port, "tcp:bbs.example.org:" + port,
                 "tcp:127.0.0.1.example.org:" + port}) {
            ScopedEnv link("TAVO_COM1", value);
            EXPECT_FALSE(platform::LinkOpen(0))
                << value << " TAVO_TCP_ANY=" << any.value_or("(unset)");
        }
    }
    // Nobody listening on a loopback port: no link either.
    Listener closed;
    ASSERT_GE(closed.fd, 0);
    std::string nobody = "tcp:127.0.0.1:" + std::to_string(closed.port);
    ::close(closed.fd);
    closed.fd = -1;
    ScopedEnv link("TAVO_COM1", nobody);
    EXPECT_FALSE(platform::LinkOpen(0));
}

TEST_F(LinkTcp, TheSysopMayAllowNamesAndOtherAddresses) {
    Listener bbs;
    ASSERT_GE(bbs.fd, 0);
    ScopedEnv allow("TAVO_TCP_ANY", "1");
    ScopedEnv link("TAVO_COM1", "tcp:localhost:" + std::to_string(bbs.port));
    ASSERT_TRUE(platform::LinkOpen(0));
    EXPECT_TRUE(bbs.Accept());
}

// The command line names the link above TAVO_COM<n>, and a drop file's choice
// counts only where neither does.
TEST_F(LinkTcp, CommandLineThenVariableThenDropFileThenDevice) {
    struct Case {
        const char* name;
        const char* commandLine;
        std::optional<std::string> variable;
        const char* dropFile;
        const char* link;
    };
    const std::vector<Case> cases = {
        {"nothing", "", std::nullopt, "", "/dev/ttyS0"},
        {"drop file", "", std::nullopt, "fd:5", "fd:5"},
        {"variable", "", "telnet:4", "fd:5", "telnet:4"},
        {"command line", "tcp:127.0.0.1:2000", "telnet:4", "fd:5", "tcp:127.0.0.1:2000"},
    };
    for (const Case& c : cases) {
        platform::SetCommandLineLink(c.commandLine);
        ScopedEnv variable("TAVO_COM1", c.variable);
        platform::SetDropFileLink(0, c.dropFile);
        EXPECT_EQ(platform::LinkNameForPort(0).value_or("?"), c.link) << c.name;
    }
    platform::SetDropFileLink(0, "");
}

// Every TCP socket the door talks on sends each write at once: without
// TCP_NODELAY the rest of an answer waits behind Nagle's algorithm for the
// caller's delayed acknowledgement. An inherited socket goes back to the BBS as
// it came.
TEST_F(LinkTcp, EveryTcpLinkSendsWithoutDelay) {
    for (const char* kind : {"fd:", "telnet:"}) {
        for (int bbsHad : {0, 1}) {
            SCOPED_TRACE(std::string(kind) + " TCP_NODELAY before: " + std::to_string(bbsHad));
            Listener bbs;
            ASSERT_GE(bbs.fd, 0);
            int doorEnd = ConnectTo(bbs);
            ASSERT_GE(doorEnd, 0);
            ASSERT_TRUE(bbs.Accept());
            ::setsockopt(doorEnd, IPPROTO_TCP, TCP_NODELAY, &bbsHad, sizeof bbsHad);
            ScopedEnv link("TAVO_COM1", kind + std::to_string(doorEnd));
            ASSERT_TRUE(platform::LinkOpen(0));
            EXPECT_EQ(NoDelay(doorEnd), 1);
            linktest::DoorWrites("abc");
            EXPECT_EQ(linktest::ReadExactly(bbs.caller, 3), "abc");
            platform::LinkRelease();
            EXPECT_EQ(NoDelay(doorEnd), bbsHad);
            ::close(doorEnd);
        }
    }
    // The door's own connection back to the BBS.
    Listener bbs;
    ASSERT_GE(bbs.fd, 0);
    ScopedEnv link("TAVO_COM1", "tcp:127.0.0.1:" + std::to_string(bbs.port));
    ASSERT_TRUE(platform::LinkOpen(0));
    ASSERT_TRUE(bbs.Accept());
    int doorEnd = OtherEndOf(bbs.caller);
    ASSERT_GE(doorEnd, 0);
    EXPECT_EQ(NoDelay(doorEnd), 1);
}

// A local socket knows no TCP options: it is left as it is and carries the bytes.
TEST_F(LinkTcp, ALocalSocketIsLeftAlone) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    for (const char* kind : {"fd:", "telnet:"}) {
        SCOPED_TRACE(kind);
        ScopedEnv link("TAVO_COM1", kind + std::to_string(pair[1]));
        ASSERT_TRUE(platform::LinkOpen(0));
        EXPECT_EQ(NoDelay(pair[1]), -1);
        linktest::DoorWrites("abc");
        EXPECT_EQ(linktest::ReadExactly(pair[0], 3), "abc");
        platform::LinkRelease();
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
