// unix:PATH, a connection the door makes to a Unix-domain socket the BBS listens
// on (WWIV's "Listen UNIX Socket" mode): tcp:HOST:PORT without the network, raw
// bytes as fd:N.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/link_backend.h"

namespace platform::link_detail {
namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr std::size_t kShownPathMax = 120;
constexpr std::size_t kPathMax = sizeof(sockaddr_un{}.sun_path) - 1;

// The path as the error line shows it: a BBS's garbage must not reach the
// sysop's terminal as control codes, nor a huge one fill it.
std::string Shown(const std::string& path) {
    std::string shown;
    for (char c : path.substr(0, kShownPathMax)) {
        auto b = static_cast<unsigned char>(c);
        shown += b < 0x20 || b == 0x7F ? '?' : c;
    }
    if (path.size() > kShownPathMax) shown += "...";
    return shown;
}

void Complain(const std::string& path, const std::string& why) {
    std::string line = "fortuinv: link unix:" + Shown(path) + ": " + why + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

bool HasControlBytes(const std::string& path) {
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// A listener whose queue is full answers EAGAIN at once: the connect is tried
// again until the BBS takes it or the time is up, as tcp: waits.
int ConnectWithin(const sockaddr_un& addr, int ms) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const std::int64_t until = MonotonicMillis() + ms;
    while (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EAGAIN && errno != EINTR) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        if (MonotonicMillis() >= until) {
            close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        poll(nullptr, 0, 10);
    }
    return fd;
}

bool OpenUnix(LinkChannel& link, const std::string& path) {
    if (path.empty()) {
        Complain(path, "no socket path");
        return false;
    }
    if (HasControlBytes(path)) {
        Complain(path, "not a socket path (it holds control characters)");
        return false;
    }
    if (path.size() > kPathMax) {
        Complain(path, "the path is " + std::to_string(path.size()) +
                           " bytes long; a Unix socket's path takes at most " +
                           std::to_string(kPathMax));
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        Complain(path, errno == ENOENT ? std::string("no socket there")
                                       : std::string("cannot look there: ") + std::strerror(errno));
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        Complain(path, "not a socket");
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ConnectWithin(addr, kConnectTimeoutMs);
    if (fd < 0) {
        Complain(path, errno == ECONNREFUSED
                           ? std::string("nothing listens on the socket")
                           : std::string("cannot connect: ") + std::strerror(errno));
        return false;
    }
    link.in = Descriptor{fd, DescriptorKind::Socket, false};
    link.out = link.in;
    link.inherited = false;
    return true;
}

}  // namespace

const LinkBackEnd unixBackEnd{"unix",   OpenUnix,        CopyBytes,
                              CopyByte, HangUpOwnSocket, ReleaseOwnSocket};

}  // namespace platform::link_detail
