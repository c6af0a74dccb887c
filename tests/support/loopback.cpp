/*
 * Gives tests plain TCP sockets on the loopback address: a port to use, a connection that is
 * retried, and reads with a deadline. Both public readers go through ReadWhile, which appends to
 * the caller's string and differs only in the condition that stops it.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace loopback {

int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0, so bind picks an unused port and getsockname reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

int Connect(int port) {
    // When each try is refused at once, 100 tries with 50 ms pauses give a listener about 5
    // seconds to appear.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
        ::close(s);
        ::usleep(50000);
    }
    return -1;
}

namespace {

// Reads what comes until done() or the end; false when the time ran out.
template <class Done>
bool ReadWhile(int s, std::string& got, int ms, Done done, bool& closed) {
    closed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{s, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(s, buf, sizeof buf);
        if (n <= 0) {
            closed = true;
            return done();
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Text already in `got` succeeds without reading; a match may span two reads.
bool ReadUntil(int s, std::string& got, const std::string& text, int ms) {
    bool closed = false;
    return ReadWhile(
        s, got, ms, [&] { return got.find(text) != std::string::npos; }, closed);
}

bool ReadToEnd(int s, std::string& got, int ms) {
    bool closed = false;
    // The lambda sees the same `closed` that ReadWhile sets.
    ReadWhile(
        s, got, ms, [&] { return closed; }, closed);
    return closed;
}

}  // namespace loopback
