// A caller over a loopback telnet connection through serve-door, as the README
// shows it: the game comes up, the caller stops, the next caller can come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"
#include "support/loopback.h"

namespace {

// The server started with absolute names, or with relative ones from another
// directory than the node's (the door is started after the change into it).
class ServeDoor : public ::testing::TestWithParam<bool> {};

TEST_P(ServeDoor, TelnetCallerPlaysOverLoopback) {
    const bool relative = GetParam();
    if (!std::filesystem::exists(doorproc::ToolPath("serve-door")))
        GTEST_SKIP() << "serve-door is not built";
    doorproc::ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    std::string prog = node.dir + "PROG/";
    std::filesystem::create_directories(prog);
    std::filesystem::copy_file(doorproc::FortuinvPath(), prog + "fortuinv");
    int port = loopback::FreePort();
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
            ::execl(tool.c_str(), tool.c_str(), "..", "--port", portText.c_str(), "--door",
                    "fortuinv", static_cast<char*>(nullptr));
        }
        ::execl(tool.c_str(), tool.c_str(), node.dir.c_str(), "--port", portText.c_str(), "--door",
                door.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(server, 0);

    for (int call = 1; call <= 2; ++call) {
        int s = loopback::Connect(port);
        ASSERT_GE(s, 0) << "serve-door does not answer";
        std::string got;
        EXPECT_TRUE(loopback::ReadUntil(s, got, "Begin spel", 10000)) << "call " << call;
        // The client was asked to leave echo to the door.
        EXPECT_EQ(got.substr(0, 6), std::string("\xFF\xFB\x01\xFF\xFB\x03", 6));
        ASSERT_EQ(::write(s, "4", 1), 1);
        // The door ends and the connection closes.
        std::string rest;
        loopback::ReadToEnd(s, rest, 10000);
        ::close(s);
        auto info = bbsfiles::ReadExitInfoFile(node.File("EXITINFO.BBS"));
        EXPECT_EQ(Get(info, exitinfo::userElapsed), 10 + 5 * call) << "call " << call;
    }
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ServeDoor, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "Relative" : "Absolute");
});

// serve-door started as the README shows it, its standard error kept in a file.
struct Server {
    Server(const doorproc::ScratchNode& node, int port) : errPath(node.dir + "serve-door.err") {
        std::string tool = doorproc::ToolPath("serve-door");
        std::string portText = std::to_string(port);
        std::string door = doorproc::FortuinvPath();
        pid = ::fork();
        if (pid == 0) {
            ::setenv("TAVO_LOCAL", "none", 1);
            ::setenv("TAVO_WATCH", "off", 1);
            int devNull = ::open("/dev/null", O_RDWR);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(err, 2);
            ::execl(tool.c_str(), tool.c_str(), node.dir.c_str(), "--port", portText.c_str(),
                    "--door", door.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Server() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    std::string Errors() const { return bbsfiles::ReadTextFile(errPath); }
    std::string errPath;
    pid_t pid = -1;
};

// A second caller while one plays gets one line and is let go, its keys never
// reaching the door; after the call the server says again that it waits.
TEST(ServeDoorCalls, SecondCallerIsTurnedAwayAndTheServerWaitsAgain) {
    doorproc::ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    int port = loopback::FreePort();
    Server server(node, port);
    ASSERT_GT(server.pid, 0);
    int first = loopback::Connect(port);
    ASSERT_GE(first, 0);
    std::string got;
    ASSERT_TRUE(loopback::ReadUntil(first, got, "Begin spel", 10000));

    int second = loopback::Connect(port);
    ASSERT_GE(second, 0);
    ASSERT_EQ(::write(second, "1", 1), 1);  // type-ahead that must not play a card
    std::string answer;
    loopback::ReadToEnd(second, answer, 10000);
    EXPECT_EQ(answer, "busy: one caller at a time, try again later\r\n");
    ::close(second);

    ASSERT_EQ(::write(first, "4", 1), 1);
    std::string rest;
    loopback::ReadToEnd(first, rest, 10000);
    ::close(first);
    const std::string waiting = "waiting for a caller on 127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < 200 && CountOf(server.Errors(), waiting) < 2; ++i) ::usleep(50000);
    EXPECT_EQ(CountOf(server.Errors(), waiting), 2u) << server.Errors();
    // One card's worth of time was not charged: the caller only stopped.
    auto info = bbsfiles::ReadExitInfoFile(node.File("EXITINFO.BBS"));
    EXPECT_EQ(Get(info, exitinfo::userElapsed), 15);
}

// A node whose drop file holds a local call cannot take a caller over telnet,
// nor can a node directory that is not there; each is said before any caller comes.
TEST(ServeDoorCalls, RefusesANodeItCannotServe) {
    doorproc::ScratchNode node;
    ASSERT_TRUE(node.ok);
    struct Case {
        std::string dir;
        std::string said;
    };
    const Case cases[] = {
        {node.dir, "holds a local call"},
        {node.dir + "no-such-node", "is no directory"},
    };
    for (const Case& c : cases) {
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            std::string tool = doorproc::ToolPath("serve-door");
            ::dup2(1, 2);
            ::execl(tool.c_str(), tool.c_str(), c.dir.c_str(), "--port", "1",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        });
        EXPECT_EQ(run.exitCode, 2) << c.said;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("make-sample-node " + c.dir + " --remote"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("waiting for a caller"), std::string::npos) << run.output;
    }
}

// --help of each tool: the usage on standard output and exit code 0.
TEST(ToolHelp, PrintsUsageAndSucceeds) {
    for (const char* name : {"serve-door", "make-sample-node"}) {
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            std::string tool = doorproc::ToolPath(name);
            ::execl(tool.c_str(), tool.c_str(), "--help", static_cast<char*>(nullptr));
            ::_exit(127);
        });
        EXPECT_TRUE(run.exited) << name;
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_EQ(run.output.rfind(std::string("usage: ") + name, 0), 0u)
            << name << ": " << run.output;
    }
}

}  // namespace
