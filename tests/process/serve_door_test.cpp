// A caller over a loopback telnet connection through serve-door, as the README
// shows it: the game comes up, the caller stops, the next caller can come.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

int FreeLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

int Connect(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
        ::close(s);
        ::usleep(50000);
    }
    return -1;
}

// Reads until the text has come or the time is up.
bool ReadUntil(int s, std::string& got, const std::string& text, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p {s, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(s, buf, sizeof buf);
        if (n <= 0) return got.find(text) != std::string::npos;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The server started with absolute names, or with relative ones from another
// directory than the node's (the door is started after the change into it).
class ServeDoor : public ::testing::TestWithParam<bool> {};

TEST_P(ServeDoor, TelnetCallerPlaysOverLoopback) {
    const bool relative = GetParam();
    if (!std::filesystem::exists(doorproc::ToolPath("serve-door"))) GTEST_SKIP() << "serve-door is not built";
    doorproc::ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string prog = node.dir + "PROG/";
    std::filesystem::create_directories(prog);
    std::filesystem::copy_file(doorproc::FortuinvPath(), prog + "fortuinv");
    int port = FreeLoopbackPort();
    std::string tool = doorproc::ToolPath("serve-door");
    std::string portText = std::to_string(port);
    std::string door = prog + "fortuinv";

    pid_t server = ::fork();
    if (server == 0) {
        ::setenv("TAVO_LOCAL", "none", 1);
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        if (relative) {
            if (::chdir(prog.c_str()) != 0) ::_exit(126);
            ::execl(tool.c_str(), tool.c_str(), "..", "--port", portText.c_str(), "--door", "fortuinv",
                    static_cast<char*>(nullptr));
        }
        ::execl(tool.c_str(), tool.c_str(), node.dir.c_str(), "--port", portText.c_str(), "--door", door.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(server, 0);

    for (int call = 1; call <= 2; ++call) {
        int s = Connect(port);
        ASSERT_GE(s, 0) << "serve-door does not answer";
        std::string got;
        EXPECT_TRUE(ReadUntil(s, got, "Begin spel", 10000)) << "call " << call;
        // The client was asked to leave echo to the door.
        EXPECT_EQ(got.substr(0, 6), std::string("\xFF\xFB\x01\xFF\xFB\x03", 6));
        ASSERT_EQ(::write(s, "4", 1), 1);
        // The door ends and the connection closes.
        std::string rest;
        ReadUntil(s, rest, "never sent", 10000);
        ::close(s);
        auto info = bbsfiles::ImageFromBytes<ExitInfoImage>(bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS")));
        EXPECT_EQ(Get(info, exitinfo::userElapsed), 10 + 5 * call) << "call " << call;
    }
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ServeDoor, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Relative" : "Absolute"); });

}  // namespace
