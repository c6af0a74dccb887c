// The path back end over a real pseudo-terminal: the test holds the master side
// (the caller) and the door opens the slave by its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/link/link.h"
#include "platform/link/link_backend.h"
#include "support/bbs_files.h"
#include "support/link_fixture.h"

namespace {

using linktest::CallerPty;
using linktest::DoorReads;
using linktest::DoorWrites;
using linktest::Show;

TEST(LinkPty, BytesPassUnchangedBothWays) {
    CallerPty pty;
    ASSERT_TRUE(platform::LinkOpen(0));
    // Line ends, flow-control and signal characters, DEL and 0xFF: raw both ways.
    const std::string bytes("\r\n\x03\x11\x13\x1a\x7f\xff\x00z", 10);
    DoorWrites(bytes);
    EXPECT_EQ(Show(linktest::ReadExactly(pty.master, bytes.size())), Show(bytes));
    pty.Send(bytes);
    EXPECT_EQ(Show(DoorReads(bytes.size())), Show(bytes));
}

TEST(LinkPty, RawWhileOpenAndTheBbsModeBackAfterRelease) {
    CallerPty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    speed_t speed = cfgetospeed(&before);

    ASSERT_TRUE(platform::LinkOpen(0));
    termios raw{};
    tcgetattr(pty.slave, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(cfgetospeed(&raw), speed);

    platform::LinkRelease();
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
}

TEST(LinkPty, NoModemLinesOnAPtyAndCarrierUntilTheCallerGoes) {
    CallerPty pty;
    ASSERT_TRUE(platform::LinkOpen(0));
    // A pty has no DCD or DTR; the modem-line calls are simply not used.
    EXPECT_FALSE(platform::link_detail::ProbeModemLines(pty.slave));
    platform::LinkSetDtr(true);
    platform::LinkBreak(true);
    platform::LinkBreak(false);
    EXPECT_TRUE(platform::LinkCarrier());
    EXPECT_TRUE(platform::LinkPoll().carrier);

    pty.HangUp();
    EXPECT_FALSE(platform::LinkPoll().carrier);
    EXPECT_FALSE(platform::LinkCarrier());
    // Writing to the gone caller neither blocks nor kills the process.
    for (int i = 0; i < 10000; ++i) platform::LinkWriteByte('x');
    EXPECT_FALSE(platform::LinkPoll().carrier);
}

TEST(LinkPty, LoweringDtrLetsGoOfTheLine) {
    CallerPty pty;
    pty.LetGoOfSlave();  // the door's descriptor is the only slave one
    ASSERT_TRUE(platform::LinkOpen(0));
    DoorWrites("bye");
    platform::LinkSetDtr(false);
    EXPECT_FALSE(platform::LinkCarrier());
    EXPECT_EQ(linktest::ReadExactly(pty.master, 3), "bye");
    EXPECT_TRUE(linktest::SeesHangUp(pty.master));
}

TEST(LinkPty, TypedAheadBytesWaitInOrder) {
    CallerPty pty;
    ASSERT_TRUE(platform::LinkOpen(0));
    std::string typed;
    for (int i = 0; i < 3000; ++i) typed += static_cast<char>('a' + i % 26);
    pty.Send(typed);
    // Only one buffer's worth is read; the rest waits in the kernel.
    platform::LinkPoll();
    int inSlave = 0;
    ioctl(pty.slave, FIONREAD, &inSlave);
    EXPECT_GT(inSlave, 0);
    EXPECT_EQ(DoorReads(typed.size(), 1000), typed);
}

struct RefusedPath {
    const char* name;
    std::string value;
};

TEST(LinkPty, WhatIsNoTtyIsRefused) {
    bbsfiles::ScratchDir dir;
    bbsfiles::WriteTextFile(dir.File("plain"), "not a line");
    const std::vector<RefusedPath> cases = {
        {"missing device", dir.File("ttyS99")},
        {"regular file", dir.File("plain")},
        {"directory", dir.path},
        {"empty value", ""},
    };
    for (const RefusedPath& c : cases) {
        setenv("TAVO_COM1", c.value.c_str(), 1);
        EXPECT_FALSE(platform::LinkOpen(0)) << c.name;
        EXPECT_FALSE(platform::LinkIsOpen()) << c.name;
    }
    unsetenv("TAVO_COM1");
}

TEST(LinkNames, PortToVariableAndDefaultDevice) {
    unsetenv("TAVO_COM3");
    EXPECT_EQ(platform::LinkNameForPort(2), "/dev/ttyS2");
    setenv("TAVO_COM3", "telnet:7", 1);
    EXPECT_EQ(platform::LinkNameForPort(2), "telnet:7");
    unsetenv("TAVO_COM3");
    EXPECT_EQ(platform::LinkNameForPort(254), "/dev/ttyS254");
    // No variable can name these (a caller on "COM0" asks for port 0xFFFF).
    EXPECT_EQ(platform::LinkNameForPort(255), std::nullopt);
    EXPECT_EQ(platform::LinkNameForPort(0xFFFF), std::nullopt);
    EXPECT_FALSE(platform::LinkOpen(0xFFFF));
}

}  // namespace
