// serve-door for many callers: --nodes N plays N calls at once, each on a node
// of its own, and turns the next caller away; --inetd plays the one call on its
// standard input, on a node no other call holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"
#include "support/loopback.h"

namespace {

namespace fs = std::filesystem;

// A scratch system for serve-door, with the door copied into it so that the
// top ten it keeps beside itself is this test's own.
struct ServedNode {
    ServedNode() : node({"--remote"}) {
        door = node.dir + "PROG/fortuinv";
        fs::create_directories(node.dir + "PROG");
        fs::copy_file(doorproc::FortuinvPath(), door);
    }
    std::string NodeDir(int n) const { return node.dir + "NODE" + std::to_string(n) + "/"; }
    doorproc::ScratchNode node;
    std::string door;
};

// serve-door started with these arguments after --door, its standard error
// kept in a file and its standard input the given descriptor (/dev/null when -1).
struct ServeDoor {
    ServeDoor(const ServedNode& served, const std::vector<std::string>& args, int input = -1,
              const std::string& errName = "serve-door.err")
        : errPath(served.node.dir + errName) {
        std::vector<std::string> argv = {doorproc::ToolPath("serve-door"), "--door", served.door};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = ::fork();
        if (pid == 0) {
            // A group of its own, so that the end of a test ends its doors too,
            // as systemd ends a unit's processes.
            ::setpgid(0, 0);
            ::setenv("TAVO_LOCAL", "none", 1);
            ::setenv("TAVO_WATCH", "off", 1);
            ::unsetenv("TAVO_CALLER_CHARSET");
            int devNull = ::open("/dev/null", O_RDWR);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(input >= 0 ? input : devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(err, 2);
            std::vector<char*> raw;
            for (std::string& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    ~ServeDoor() {
        if (pid > 0 && !ended) {
            ::kill(-pid, SIGTERM);
            Wait();
        }
    }
    // Waits for serve-door to end (an --inetd call); its exit code.
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Errors() const { return bbsfiles::ReadTextFile(errPath); }
    std::string errPath;
    pid_t pid = -1;
    bool ended = false;
};

int ElapsedOn(const std::string& dir) {
    return Get(bbsfiles::ReadExitInfoFile(dir + "EXITINFO.BBS"), exitinfo::userElapsed);
}

// Three callers play at once, each on a node of its own made from DIR; the
// fourth is told every node is in use; each node's caller goes back with his
// own drop file, DIR's is never touched, and all share the door's top ten.
TEST(ServeDoorNodes, ThreeCallersPlayAtOnceAndAFourthIsTurnedAway) {
    ServedNode served;
    ASSERT_TRUE(served.node.ok);
    int port = loopback::FreePort();
    ServeDoor server(served, {"--nodes", "3", "--port", std::to_string(port), served.node.dir});
    ASSERT_GT(server.pid, 0);

    std::vector<int> callers;
    for (int i = 0; i < 3; ++i) {
        int s = loopback::Connect(port);
        ASSERT_GE(s, 0);
        std::string got;
        ASSERT_TRUE(loopback::ReadUntil(s, got, "Begin spel", 10000)) << "caller " << i + 1;
        // A telnet caller's terminal is asked what it speaks.
        EXPECT_NE(got.find("\x1b[6n"), std::string::npos) << "caller " << i + 1;
        callers.push_back(s);
    }
    int fourth = loopback::Connect(port);
    ASSERT_GE(fourth, 0);
    ASSERT_EQ(::write(fourth, "1", 1), 1);  // type-ahead that must not play a card
    std::string answer;
    EXPECT_TRUE(loopback::ReadToEnd(fourth, answer, 10000));
    EXPECT_EQ(answer, "busy: all 3 nodes are in use, try again later\r\n");
    ::close(fourth);

    for (int s : callers) {
        ASSERT_EQ(::write(s, "4", 1), 1);
        std::string rest;
        EXPECT_TRUE(loopback::ReadToEnd(s, rest, 10000));
        ::close(s);
    }
    const std::string waiting = "waiting for a caller on 127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < 200 && CountOf(server.Errors(), waiting) < 2; ++i) ::usleep(50000);
    EXPECT_EQ(CountOf(server.Errors(), waiting), 2u) << server.Errors();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ElapsedOn(served.NodeDir(n)), 15);
        EXPECT_NE(server.Errors().find("a caller on node " + std::to_string(n)), std::string::npos);
        EXPECT_FALSE(fs::exists(served.NodeDir(n) + "fortuinv.sco"));
    }
    EXPECT_FALSE(fs::exists(served.NodeDir(4)));
    EXPECT_EQ(ElapsedOn(served.node.dir), 10);
    EXPECT_TRUE(fs::exists(served.node.dir + "PROG/fortuinv.sco"));
}

// Two --inetd calls at once take different nodes; a third, with both taken,
// is turned away; a call after them finds a node free again.
TEST(ServeDoorNodes, InetdCallsAtOnceTakeDifferentNodes) {
    ServedNode served;
    ASSERT_TRUE(served.node.ok);
    const std::vector<std::string> args = {"--inetd", "--nodes", "2", served.node.dir};
    struct Call {
        int caller = -1;
        std::unique_ptr<ServeDoor> server;
        ~Call() {
            if (caller >= 0) ::close(caller);
        }
        Call() = default;
        Call(Call&& other) noexcept : caller(other.caller), server(std::move(other.server)) {
            other.caller = -1;
        }
    };
    auto start = [&](const std::string& errName) {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Call call;
        call.caller = pair[0];
        call.server = std::make_unique<ServeDoor>(served, args, pair[1], errName);
        ::close(pair[1]);
        return call;
    };
    Call first = start("first.err");
    Call second = start("second.err");
    for (Call* call : {&first, &second}) {
        std::string got;
        ASSERT_TRUE(loopback::ReadUntil(call->caller, got, "Begin spel", 10000))
            << call->server->Errors();
    }
    Call third = start("third.err");
    std::string answer;
    EXPECT_TRUE(loopback::ReadToEnd(third.caller, answer, 10000));
    EXPECT_EQ(answer, "busy: all 2 nodes are in use, try again later\r\n");
    EXPECT_EQ(third.server->Wait(), 0);

    for (Call* call : {&first, &second}) {
        ASSERT_EQ(::write(call->caller, "4", 1), 1);
        std::string rest;
        EXPECT_TRUE(loopback::ReadToEnd(call->caller, rest, 10000));
        EXPECT_EQ(call->server->Wait(), 0);
    }
    std::string said = first.server->Errors() + second.server->Errors();
    EXPECT_EQ(CountOf(said, "a caller on node 1"), 1u) << said;
    EXPECT_EQ(CountOf(said, "a caller on node 2"), 1u) << said;
    EXPECT_EQ(ElapsedOn(served.NodeDir(1)), 15);
    EXPECT_EQ(ElapsedOn(served.NodeDir(2)), 15);

    Call again = start("again.err");
    std::string got;
    EXPECT_TRUE(loopback::ReadUntil(again.caller, got, "Begin spel", 10000));
    ::close(again.caller);
    again.caller = -1;
    EXPECT_EQ(again.server->Wait(), 0);
}

// --charset names the callers' character set, and the door asks nobody.
TEST(ServeDoorNodes, CharsetOptionOverridesAsking) {
    ServedNode served;
    ASSERT_TRUE(served.node.ok);
    int port = loopback::FreePort();
    ServeDoor server(served,
                     {"--charset", "UTF-8", "--port", std::to_string(port), served.node.dir});
    int s = loopback::Connect(port);
    ASSERT_GE(s, 0);
    std::string got;
    ASSERT_TRUE(loopback::ReadUntil(s, got, "Begin spel", 10000));
    EXPECT_EQ(got.find("\x1b[6n"), std::string::npos);
    EXPECT_NE(got.find("\xE2\x94\x8C"), std::string::npos);  // the box corner in UTF-8
    ::close(s);
}

// Bad uses are said before any caller comes.
TEST(ServeDoorNodes, RefusesWhatItCannotServe) {
    ServedNode served;
    ASSERT_TRUE(served.node.ok);
    doorproc::ScratchNode multi({"--remote", "--multiline"});
    ASSERT_TRUE(multi.ok);
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--nodes", "0", served.node.dir}, "--nodes takes 1 to 250"},
        {{"--nodes", "x", served.node.dir}, "--nodes takes 1 to 250"},
        {{"--charset", "latin1", served.node.dir}, "--charset takes CP437, UTF-8 or auto"},
        {{"--nodes", "2", multi.dir}, "single-line system"},
        {{"--inetd", served.node.dir}, "no connected stream socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ServeDoor run(served, c.args);
        EXPECT_NE(run.Wait(), 0);
        EXPECT_NE(run.Errors().find(c.said), std::string::npos) << run.Errors();
    }
}

}  // namespace
