// tcp:HOST:PORT, a connection the door makes to a port the BBS listens on (a
// BBS that hands its caller over a socket it serves itself). Raw bytes, as fd:N.
// Only loopback addresses unless TAVO_TCP_ANY=1: the caller's keys and the
// door's screens must not cross a network nobody chose.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/link/link_backend.h"
#include "platform/process/env.h"

namespace platform::link_detail {
namespace {

constexpr int kConnectTimeoutMs = 10000;

void Complain(const std::string& arg, const std::string& why) {
    std::string line = "fortuinv: link tcp:" + arg + ": " + why + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

// "127.0.0.1:2000", "[::1]:2000", "localhost:2000" -> host and port; false
// for anything else.
bool SplitHostPort(std::string_view arg, std::string* host, std::string* port) {
    std::size_t colon = arg.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view h = arg.substr(0, colon);
    std::string_view p = arg.substr(colon + 1);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty() || h.find_first_of("[]") != std::string_view::npos) return false;
    if (p.empty() || p.size() > 5) return false;
    unsigned n = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0 || n > 65535) return false;
    *host = std::string(h);
    *port = std::string(p);
    return true;
}

bool IsLoopback(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool AnyHostAllowed() {
    return GetEnv("TAVO_TCP_ANY").value_or("") == "1";
}

// A connect that gives up after a while: a BBS that does not answer must not
// hold the caller at a dead door for the minutes TCP would wait.
int ConnectWithin(const addrinfo* ai, int ms) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    // A signal (the sysop's terminal resized, say) does not end the wait.
    const std::int64_t until = MonotonicMillis() + ms;
    int ready = 0;
    do {
        std::int64_t left = until - MonotonicMillis();
        ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t len = sizeof error;
    if (ready != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        close(fd);
        errno = error != 0 ? error : ETIMEDOUT;
        return -1;
    }
    return fd;
}

bool OpenTcp(LinkChannel& link, const std::string& arg) {
    std::string host, port;
    if (!SplitHostPort(arg, &host, &port)) {
        Complain(arg, "not HOST:PORT");
        return false;
    }
    bool any = AnyHostAllowed();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (any ? 0 : AI_NUMERICHOST);
    // Without TAVO_TCP_ANY no name is looked up: only "localhost" is known.
    std::string lookup = host;
    if (!any && EqualsIgnoringCase(host, "localhost")) lookup = "127.0.0.1";
    addrinfo* found = nullptr;
    if (getaddrinfo(lookup.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        Complain(arg,
                 any ? "no such host" : "not a loopback address (TAVO_TCP_ANY=1 allows others)");
        return false;
    }
    int fd = -1;
    int lastError = ECONNREFUSED;
    bool refusedByRule = false;
    for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
        if (!any && !IsLoopback(ai->ai_addr)) {
            refusedByRule = true;
            continue;
        }
        fd = ConnectWithin(ai, kConnectTimeoutMs);
        if (fd < 0) lastError = errno;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        Complain(arg, refusedByRule ? "not a loopback address (TAVO_TCP_ANY=1 allows others)"
                                    : std::string("cannot connect: ") + std::strerror(lastError));
        return false;
    }
    SetNoDelayIfTcp(fd);
    link.in = Descriptor{fd, DescriptorKind::Socket, false};
    link.out = link.in;
    link.inherited = false;
    return true;
}

}  // namespace

void HangUpOwnSocket(LinkChannel& link) {
    if (link.in.fd < 0) return;
    shutdown(link.in.fd, SHUT_RDWR);
    link.hungUp = true;
}

// The connection is the door's own: closing it tells the BBS the door is done.
void ReleaseOwnSocket(LinkChannel& link) {
    if (link.in.fd >= 0) close(link.in.fd);
    link.in.fd = -1;
    link.out.fd = -1;
}

const LinkBackEnd tcpBackEnd{"tcp",    OpenTcp,         CopyBytes,
                             CopyByte, HangUpOwnSocket, ReleaseOwnSocket};

}  // namespace platform::link_detail
