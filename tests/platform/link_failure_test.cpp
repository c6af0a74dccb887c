// Why a link cannot be had, as the line the door adds after "Unable to initialize
// fossil driver!!": the link as named, and what is wrong with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/link.h"
#include "platform_fixtures.h"
#include "support/bbs_files.h"

namespace {

// Owns the descriptors of the test and closes them on each way out, including the early return of
// a failed ASSERT.
struct Descriptors {
    ~Descriptors() {
        for (int fd : fds) ::close(fd);
    }
    // Returns the descriptor it was given, so a call that opens one can be wrapped directly.
    int Keep(int fd) {
        fds.push_back(fd);
        return fd;
    }
    std::vector<int> fds;
};

TEST(LinkOpenFailure, NamesTheLinkAndWhatIsWrongWithIt) {
    bbsfiles::ScratchDir dir{"linkfail"};
    bbsfiles::WriteTextFile(dir.File("plain.txt"), "x");
    Descriptors d;
    int listening = d.Keep(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A listening socket has no peer of its own, so it must not pass for a caller.
    ASSERT_EQ(::listen(listening, 1), 0);
    int udp = d.Keep(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    d.Keep(pair[0]);
    d.Keep(pair[1]);
    int file = d.Keep(::open(dir.File("plain.txt").c_str(), O_RDONLY | O_CLOEXEC));
    // This yields the number of a descriptor that is no longer open. It is opened after the
    // others, because the system hands out the lowest free number and a later open could bring the
    // closed one back to life.
    const std::string closed = std::to_string(d.Keep(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    ::close(d.fds.back());
    // Taken off the list because it is closed already; the destructor would otherwise close that
    // number a second time.
    d.fds.pop_back();

    const std::string L = std::to_string(listening), U = std::to_string(udp),
                      F = std::to_string(file), P = std::to_string(pair[1]);
    // Each link is paired with the full message, which begins with the link exactly as named. The
    // same plain file gets different reasons: fd: would also accept a terminal, telnet: wants a
    // socket.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nonsense", "nonsense: not a link; see --help"},
        {"fd:" + closed, "fd:" + closed + ": not an open descriptor"},
        {"fd:x9", "fd:x9: not a descriptor number"},
        {"fd:" + L, "fd:" + L + ": a socket without a caller (listening, unconnected or UDP)"},
        {"telnet:" + U,
         "telnet:" + U + ": a socket without a caller (listening, unconnected or UDP)"},
        {"fd:" + F, "fd:" + F + ": neither a socket nor a terminal"},
        {"telnet:" + F, "telnet:" + F + ": not a socket"},
        {dir.File("gone"), dir.File("gone") + ": No such file or directory"},
        {dir.File("plain.txt"), dir.File("plain.txt") + ": not a terminal device"},
        // A connected socket is a caller: nothing to say.
        {"fd:" + P, ""},
    };
    for (const auto& [link, reason] : cases) {
        // Port 0 takes its link from TAVO_COM1, so each case is set there before asking.
        platform_test::ScopedEnv com("TAVO_COM1", link);
        EXPECT_EQ(platform::LinkOpenFailure(0), reason) << link;
    }
}

}  // namespace
