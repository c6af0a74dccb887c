// fd:N over a real connected socket pair; the caller is the test's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock/wait.h"
#include "platform/link/link.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "platform_fixtures.h"
#include "support/link_fixture.h"

namespace {

using linktest::CallerSocket;
using linktest::DoorReads;
using linktest::DoorWrites;
using linktest::Show;

// Waits until the door's buffer and the kernel's queue are empty.
bool DrainOutput(int ms = 5000) {
    auto t0 = std::chrono::steady_clock::now();
    while (linktest::MillisSince(t0) < ms) {
        platform::LinkStatus s = platform::LinkPoll();
        if (s.outputEmpty || !s.carrier) return s.outputEmpty;
        platform::LinkWaitOutput(5000);
    }
    return false;
}

TEST(LinkSocket, CarriesBytesBothWays) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    EXPECT_TRUE(platform::LinkCarrier());
    const std::string bytes("ab\xff\x00\r\n", 6);
    caller.Send(bytes);
    EXPECT_EQ(Show(DoorReads(bytes.size())), Show(bytes));
    DoorWrites(bytes);
    EXPECT_EQ(Show(linktest::ReadExactly(caller.caller, bytes.size())), Show(bytes));
}

// On a local socket the transmitter is empty once the caller has read what the
// door sent, as on a line once the bytes have gone out.
TEST(LinkSocket, TheTransmitterIsEmptyOnceTheCallerHasReadTheBytes) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    EXPECT_TRUE(platform::LinkPoll().outputEmpty);
    DoorWrites("abc");
    EXPECT_FALSE(platform::LinkPoll().outputEmpty);  // with the caller's kernel, unread
    EXPECT_EQ(linktest::ReadExactly(caller.caller, 3), "abc");
    EXPECT_TRUE(DrainOutput(2000));
}

TEST(LinkSocket, BadDescriptorValuesAreRefused) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::vector<std::string> values = {
        "fd:",
        "fd:x",
        "fd:-1",
        "fd:3x",
        "fd:999999",
        "fd:99999999999999",
        "fd:" + std::to_string(pipeFds[0]),
        "telnet:" + std::to_string(pipeFds[0]),
        "telnet:",
        "telnet:abc",
    };
    for (const std::string& v : values) {
        setenv("TAVO_COM1", v.c_str(), 1);
        EXPECT_FALSE(platform::LinkOpen(0)) << v;
    }
    unsetenv("TAVO_COM1");
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(LinkSocket, CallerHangingUpIsLostCarrierAndWritesStaySafe) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    caller.HangUp();
    EXPECT_FALSE(platform::LinkPoll().carrier);
    // SIGPIPE would end the process here if it were not ignored.
    for (int i = 0; i < 20000; ++i) platform::LinkWriteByte('x');
    platform::LinkPoll();
    EXPECT_FALSE(platform::LinkCarrier());
}

TEST(LinkSocket, WhatTheCallerSentBeforeHangingUpComesBeforeTheCarrierDrops) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    std::string last(700, 'l');  // more than one read of the door's input buffer
    caller.Send(last);
    caller.HangUp();
    std::string got;
    // Fifty bytes taken between status calls, as a door reading keys would.
    for (int i = 0; i < 100 && got.size() < last.size(); ++i) {
        ASSERT_TRUE(platform::LinkPoll().carrier) << "after " << got.size() << " bytes";
        for (int n = 0; n < 50; ++n) {
            std::optional<std::uint8_t> b = platform::LinkReadByte();
            if (!b) break;
            got += static_cast<char>(*b);
        }
    }
    EXPECT_EQ(got, last);
    EXPECT_FALSE(platform::LinkPoll().carrier);
}

TEST(LinkSocket, ReleaseLeavesTheInheritedDescriptorOpen) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    DoorWrites("door");
    platform::LinkRelease();
    EXPECT_NE(fcntl(caller.door, F_GETFD), -1);
    // The BBS can go on using it.
    ASSERT_EQ(write(caller.door, "bbs", 3), 3);
    EXPECT_EQ(linktest::ReadExactly(caller.caller, 7), "doorbbs");
    // And the door can take it again (after an external program).
    ASSERT_TRUE(platform::LinkOpen(0));
    EXPECT_TRUE(platform::LinkCarrier());
}

TEST(LinkSocket, HangingUpShutsTheSocketAndReleaseClosesIt) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    DoorWrites("bye");
    platform::LinkSetDtr(false);
    EXPECT_FALSE(platform::LinkCarrier());
    EXPECT_EQ(linktest::ReadExactly(caller.caller, 3), "bye");
    EXPECT_TRUE(linktest::SeesHangUp(caller.caller));

    platform::LinkRelease();
    EXPECT_EQ(fcntl(caller.door, F_GETFD), -1);
    caller.door = -1;
    // Its number is gone: taking the link again finds no descriptor.
    EXPECT_FALSE(platform::LinkOpen(0));
}

TEST(LinkSocket, AFullBufferWaitsAndLosesNothing) {
    CallerSocket caller;
    int small = 4096;
    setsockopt(caller.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_TRUE(platform::LinkOpen(0));

    std::string pattern;
    for (int i = 0; i < 300000; ++i) pattern += static_cast<char>(i * 7 % 251);
    std::string received;
    std::thread reader([&] {
        // A slow caller: small reads with pauses.
        while (received.size() < pattern.size()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::string got = linktest::ReadFrom(caller.caller, 2000, 1);
            if (got.empty()) break;
            received += got;
        }
    });
    for (char c : pattern) platform::LinkWriteByte(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(DrainOutput());
    reader.join();
    EXPECT_EQ(received.size(), pattern.size());
    EXPECT_TRUE(received == pattern);
}

TEST(LinkSocket, AFullBufferStopsWaitingWhenTheCallerGoes) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    std::thread hangUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        shutdown(caller.caller, SHUT_RDWR);
    });
    auto t0 = std::chrono::steady_clock::now();
    // Far more than the socket and the door's buffer hold, never read.
    for (int i = 0; i < 4000000; ++i) platform::LinkWriteByte('z');
    double ms = linktest::MillisSince(t0);
    hangUp.join();
    EXPECT_FALSE(platform::LinkCarrier());
    EXPECT_LT(ms, 3000.0);
}

// The idle wait ends at once for a byte the door would take now, but not for
// bytes it has not taken yet (its input buffer still holds some, as while the
// key queue is full), nor for a caller who has gone or been hung up on: those
// would make every wait a busy loop.
TEST(LinkSocket, OnlyInputTheDoorWouldTakeEndsTheIdleWait) {
    auto waitMs = [] {
        auto t0 = std::chrono::steady_clock::now();
        platform::WaitForInputOrTick();
        return linktest::MillisSince(t0);
    };
    // Input that waits ends every wait at once; the best of three keeps a busy
    // machine's scheduling out of the measure.
    auto atOnce = [&] { return std::min({waitMs(), waitMs(), waitMs()}); };
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    caller.Send("k");
    EXPECT_LT(atOnce(), 40.0);  // a key: served at once
    caller.Send(std::string(2000, 'k'));
    EXPECT_LT(atOnce(), 40.0);
    ASSERT_TRUE(platform::LinkPoll().dataReady);  // 512 of them read, the rest in the kernel
    EXPECT_GE(waitMs(), 40.0);
    EXPECT_EQ(DoorReads(2001).size(), 2001u);
    caller.Send("k");
    EXPECT_LT(atOnce(), 40.0);  // the buffer is empty again: a key ends the wait
    EXPECT_EQ(DoorReads(1), "k");

    caller.HangUp();
    EXPECT_FALSE(platform::LinkPoll().carrier);
    EXPECT_GE(waitMs(), 40.0);
}

TEST(LinkSocket, NoWaitEndsEarlyOnALinkTheDoorHungUp) {
    CallerSocket caller;
    ASSERT_TRUE(platform::LinkOpen(0));
    platform::LinkSetDtr(false);
    auto t0 = std::chrono::steady_clock::now();
    platform::LinkWaitInput(30000);
    EXPECT_GE(linktest::MillisSince(t0), 25.0);
    t0 = std::chrono::steady_clock::now();
    platform::WaitForInputOrTick();
    EXPECT_GE(linktest::MillisSince(t0), 40.0);
}

// A slow caller holds the door's output up, not the sysop's view of it: while a
// write waits for the link, the local screen is shown as it stands.
TEST(LinkSocket, TheSysopsScreenIsShownWhileOutputWaitsForTheLink) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    platform_test::ScopedEnv local("TAVO_LOCAL", std::string(ptsname(master)));
    platform_test::ScopedScreen screen;
    platform::TerminalOpen();
    linktest::ReadFrom(master, 200);  // the terminal taken over, nothing drawn yet
    platform::CellAt(1, 1) = {'Q', 7};

    CallerSocket caller;
    int small = 4096;
    setsockopt(caller.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_TRUE(platform::LinkOpen(0));
    std::string shown;
    std::thread sysop([&] {
        shown = linktest::ReadFrom(master, 1000, 100);
        shutdown(caller.caller, SHUT_RDWR);  // then the caller goes, ending the writes
    });
    for (int i = 0; i < 4000000 && platform::LinkCarrier(); ++i) platform::LinkWriteByte('z');
    sysop.join();
    platform::TerminalRestore();
    close(master);
    EXPECT_NE(shown.find('Q'), std::string::npos) << shown.size() << " bytes shown";
}

}  // namespace
