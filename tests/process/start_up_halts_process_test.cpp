// Halts at start-up that the BBS can see, and the caller's handle checked before
// the door opens anything of its own. Under the BBSes other than RemoteAccess a
// halt is on standard error and in the log, with exit code 1; under
// RemoteAccess the exit code stays 0. A link that cannot be had says which link
// and why.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"

namespace {

using doorproc::DoorOptions;
using doorproc::DoorProcess;

const std::string kSquare = "\xE2\x96\xA0";  // the halt line's square, in UTF-8

std::string Door32(const std::string& commType, const std::string& handle,
                   const std::string& speed) {
    return bbsfiles::JoinLines(
        {commType, handle, speed, "SomeBBS 1.0", "1", "Jan", "", "10", "30", "1", "1"}, "\r\n");
}

std::string DoorSysOnCom1() {
    std::vector<std::string> l = {"COM1:", "38400", "8", "1", "38400"};
    while (l.size() < 52) l.push_back("0");
    l[9] = "Piet Pietersen";
    return bbsfiles::JoinLines(l, "\r\n");
}

// A socket of the test's, given to the door as descriptor 3.
struct Socket {
    explicit Socket(int fd) : fd(fd) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

int Listening() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1);
    return fd;
}

struct HandleCase {
    const char* name;
    const char* fileName;
    std::string dropFile;
    std::function<int()> makeSocket;  // given as descriptor 3; none: 3 is closed
    bool standardInputClosed;
    std::string message;
    // Standard output a pipe of its own, apart from standard error, where the
    // halt is said: the caller's standard streams are never written to it.
    doorproc::CallerLink link = doorproc::CallerLink::None;
};
void PrintTo(const HandleCase& c, std::ostream* os) {
    *os << c.name;
}

class CallersHandle : public ::testing::TestWithParam<HandleCase> {};

// Headless, so the door opens its watch socket at once: it must never be taken
// for the caller whose number it got.
TEST_P(CallersHandle, ThatIsNoCallerHaltsWithALineTheBbsSees) {
    const HandleCase& c = GetParam();
    bbsfiles::ScratchDir dir{"handle"};
    bbsfiles::WriteTextFile(dir.File(c.fileName), c.dropFile);
    DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.sysopTerminal = false;
    options.standardInputClosed = c.standardInputClosed;
    options.link = c.link;
    options.linkFromDropFile = true;
    options.env.emplace_back("LC_ALL", "C.UTF-8");
    Socket socket(c.makeSocket ? c.makeSocket() : -1);
    if (socket.fd >= 0) {
        options.passFds.emplace_back(socket.fd, 3);
    } else {
        options.closedFds.push_back(3);
    }

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 1);
    EXPECT_EQ(CountOf(door.stdOutput, " " + kSquare + " " + c.message + "\n"), 1u)
        << door.stdOutput;
    const std::string logged = bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG");
    EXPECT_EQ(CountOf(logged, " " + c.message + "\r\n"), 1u) << logged;
    EXPECT_EQ(logged.find("Carrier lost."), std::string::npos) << logged;
    // A call that never began: the BBS's file as it wrote it.
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File(c.fileName)), c.dropFile);
}

INSTANTIATE_TEST_SUITE_P(
    Door, CallersHandle,
    ::testing::Values(
        HandleCase{"ClosedDescriptor", "DOOR32.SYS", Door32("2", "3", "38400"), nullptr, false,
                   "DOOR32.SYS: descriptor 3 is not open, halting !"},
        HandleCase{"ClosedStandardInput", "DOOR32.SYS", Door32("0", "-1", "38400"), nullptr, true,
                   "DOOR32.SYS: descriptor 0 is not open, halting !", doorproc::CallerLink::Stdio},
        HandleCase{"DoorSysWithStandardInputClosed", "DOOR.SYS", DoorSysOnCom1(), nullptr, true,
                   "DOOR.SYS: descriptor 0 is not open, halting !", doorproc::CallerLink::Stdio},
        HandleCase{"ListeningSocket", "DOOR32.SYS", Door32("2", "3", "38400"), Listening, false,
                   "DOOR32.SYS: descriptor 3 is a socket without a caller, halting !"},
        HandleCase{"UnconnectedSocket", "DOOR32.SYS", Door32("2", "3", "38400"),
                   [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }, false,
                   "DOOR32.SYS: descriptor 3 is a socket without a caller, halting !"},
        HandleCase{"UdpSocket", "DOOR32.SYS", Door32("2", "3", "38400"),
                   [] {
                       int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                       sockaddr_in addr{};
                       addr.sin_family = AF_INET;
                       addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                       addr.sin_port = htons(9);
                       ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                       return fd;
                   },
                   false, "DOOR32.SYS: descriptor 3 is a socket without a caller, halting !"}),
    [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.name); });

// --link that names nothing the door can use: the FOSSIL line as ever, and a
// line that names the link and what is wrong with it.
struct LinkCase {
    const char* name;
    bool remoteAccess;  // a RemoteAccess node, else a DOOR32.SYS local call made remote by --link
    std::string link;
    std::string reason;
};
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class UnusableLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(UnusableLink, SaysWhichLinkAndWhy) {
    const LinkCase& c = GetParam();
    doorproc::ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    bbsfiles::ScratchDir dir{"badlink"};
    DoorOptions options;
    std::string log;
    if (c.remoteAccess) {
        options = node.Options();
        log = node.File("RA.LOG");
    } else {
        bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), Door32("0", "-1", "0"));
        options.startDir = dir.path;
        options.programDir = dir.path + "prog/";
        log = options.programDir + "TAVO.LOG";
    }
    options.args = {"--link", c.link};

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, c.remoteAccess ? 0 : 1);
    EXPECT_TRUE(door.WaitForLocal("Unable to initialize fossil driver!!"));
    EXPECT_EQ(CountOf(door.stdOutput, "Unable to initialize fossil driver!!\n"), 1u)
        << door.stdOutput;
    EXPECT_EQ(CountOf(door.stdOutput, "fortuinv: " + c.reason + "\n"), 1u) << door.stdOutput;
    const std::string logged = bbsfiles::ReadTextFile(log);
    EXPECT_EQ(CountOf(logged, " " + c.reason + "\r\n"), 1u) << logged;
    // Under RemoteAccess the halt itself is not logged, as ever.
    EXPECT_EQ(CountOf(logged, "Unable to initialize fossil driver!!"), c.remoteAccess ? 0u : 1u)
        << logged;
}

INSTANTIATE_TEST_SUITE_P(
    Door, UnusableLink,
    ::testing::Values(
        LinkCase{"NonsenseUnderRemoteAccess", true, "nonsense", "nonsense: not a link; see --help"},
        LinkCase{"ClosedUnderRemoteAccess", true, "fd:9", "fd:9: not an open descriptor"},
        LinkCase{"NonsenseUnderDoor32", false, "nonsense", "nonsense: not a link; see --help"},
        LinkCase{"ClosedUnderDoor32", false, "fd:9", "fd:9: not an open descriptor"},
        // Standard input is /dev/null here.
        LinkCase{"TelnetOnSomethingElse", false, "telnet:0", "telnet:0: not a socket"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
