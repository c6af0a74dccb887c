// The caller's side of the link for tests: a socket pair or a pseudo-terminal
// whose door end TAVO_COM1 names, a tick count the test moves, a keyboard the
// test types on, and std::cout sent straight to the caller.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "console/fossil.h"
#include "console/key_input.h"
#include "door/exit.h"
#include "platform/link/link.h"
#include "platform/terminal/terminal.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "support/show_bytes.h"

namespace linktest {

// Reads what the other end sends: waits up to `firstMs` for the first byte, then
// keeps reading while more follows within `gapMs`.
inline std::string ReadFrom(int fd, int firstMs = 500, int gapMs = 50) {
    std::string got;
    int wait = firstMs;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        wait = gapMs;
    }
    return got;
}

// Reads until `n` bytes came or `timeoutMs` passed without any.
inline std::string ReadExactly(int fd, std::size_t n, int timeoutMs = 2000) {
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        char buf[4096];
        std::size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        ssize_t r = read(fd, buf, want);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

inline void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            ADD_FAILURE() << "write to the door's link failed";
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// True when the other end has gone (end of file or a hang-up) within `waitMs`.
inline bool SeesHangUp(int fd, int waitMs = 500) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
}

// A connected socket pair; the door's end is TAVO_COM1 = "<scheme>:<fd>".
struct CallerSocket {
    explicit CallerSocket(std::string_view scheme = "fd") {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) ADD_FAILURE() << "socketpair failed";
        door = sv[0];
        caller = sv[1];
        std::string value = std::string(scheme) + ":" + std::to_string(door);
        setenv("TAVO_COM1", value.c_str(), 1);
    }
    ~CallerSocket() {
        platform::LinkRelease();
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
        unsetenv("TAVO_COM1");
    }
    CallerSocket(const CallerSocket&) = delete;
    CallerSocket& operator=(const CallerSocket&) = delete;

    void Send(std::string_view bytes) { WriteAll(caller, bytes); }
    std::string Receive(int firstMs = 500) { return ReadFrom(caller, firstMs); }
    void HangUp() {
        close(caller);
        caller = -1;
    }

    int door = -1;
    int caller = -1;
};

// A pseudo-terminal: the door opens the slave by its path, the test holds the
// master (and a slave descriptor of its own, as a BBS would, until it lets go).
struct CallerPty {
    CallerPty() {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            ADD_FAILURE() << "openpty failed";
        path = name;
        setenv("TAVO_COM1", path.c_str(), 1);
    }
    ~CallerPty() {
        platform::LinkRelease();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        unsetenv("TAVO_COM1");
    }
    CallerPty(const CallerPty&) = delete;
    CallerPty& operator=(const CallerPty&) = delete;

    void Send(std::string_view bytes) { WriteAll(master, bytes); }
    std::string Receive(int firstMs = 500) { return ReadFrom(master, firstMs); }
    void HangUp() {
        close(master);
        master = -1;
    }
    void LetGoOfSlave() {
        close(slave);
        slave = -1;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// std::cout straight to the caller, as the console device sends text.
class CallerStreamBuf : public std::streambuf {
   protected:
    int_type overflow(int_type ch) override {
        if (ch != traits_type::eof()) FossilSendByte(static_cast<std::uint8_t>(ch));
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        FossilSendString(std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }
};
struct CoutToCaller {
    CoutToCaller() : saved(std::cout.rdbuf(&buf)) {}
    ~CoutToCaller() { std::cout.rdbuf(saved); }
    CoutToCaller(const CoutToCaller&) = delete;
    CoutToCaller& operator=(const CoutToCaller&) = delete;
    CallerStreamBuf buf;
    std::streambuf* saved;
};

// The BIOS tick count as the test sets it.
inline std::uint32_t fakeTicks = 1000;
inline std::uint32_t FakeTicks() {
    return fakeTicks;
}
struct FakeClock {
    explicit FakeClock(std::uint32_t start = 1000) : saved(watchTickSource) {
        fakeTicks = start;
        watchTickSource = FakeTicks;
    }
    ~FakeClock() { watchTickSource = saved; }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void Advance(std::uint32_t ticks) { fakeTicks += ticks; }
    std::uint32_t (*saved)();
};

// The sysop's keyboard as the test types on it.
inline std::deque<platform::PcKey> typedKeys;
inline int keyboardReads = 0;
inline bool TypedKeyAvailable() {
    return !typedKeys.empty();
}
inline platform::PcKey ReadTypedKey() {
    ++keyboardReads;
    if (typedKeys.empty()) return {};
    platform::PcKey k = typedKeys.front();
    typedKeys.pop_front();
    return k;
}
inline void TypeLocal(std::string_view text) {
    for (char c : text) typedKeys.push_back({static_cast<std::uint8_t>(c), 0});
}
inline void TypeLocalScan(std::uint8_t scan) {
    typedKeys.push_back({0, scan});
}
struct TypedKeyboard {
    TypedKeyboard() : saved(localKeyboard) {
        typedKeys.clear();
        keyboardReads = 0;
        localKeyboard = LocalKeyboard{TypedKeyAvailable, ReadTypedKey};
    }
    ~TypedKeyboard() {
        localKeyboard = saved;
        typedKeys.clear();
    }
    TypedKeyboard(const TypedKeyboard&) = delete;
    TypedKeyboard& operator=(const TypedKeyboard&) = delete;
    LocalKeyboard saved;
};

// Key input, the watch and the port back at their program-start state, the door
// active for a caller with plenty of time (status line page 10: nothing shown).
inline void ResetDoor(bool localMode) {
    platform::LinkRelease();
    SetComPort(kNoPort);
    session = SessionRecord{};
    session.doorActive = true;
    session.localMode = localMode;
    Set(session.exitInfo, exitinfo::timeLimit, 100);
    Set(session.exitInfo, exitinfo::statusLinePage, 10);
    keyInput = KeyInputState{};
    hotKeys = {};
    watch = WatchState{};
    exitState = ExitState{};  // a handler run by an earlier test would quieten the watch
}

inline std::string Show(std::string_view bytes) {
    return ShowBytes(bytes);
}

inline double MillisSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The door's side of the link, driven as the key input and the output driver drive it.
inline void DoorWrites(std::string_view bytes) {
    for (char c : bytes) platform::LinkWriteByte(static_cast<std::uint8_t>(c));
    platform::LinkPoll();
}

// Reads what the door has received, polling the link as the key input does.
inline std::string DoorReads(std::size_t n, int tries = 200) {
    std::string got;
    while (got.size() < n && tries-- > 0) {
        platform::LinkPoll();
        while (std::optional<std::uint8_t> b = platform::LinkReadByte())
            got += static_cast<char>(*b);
        if (got.size() < n) platform::LinkWaitInput(10000);
    }
    return got;
}

}  // namespace linktest
