// stdio: the caller is the door's standard input and output, here two pipes put
// under descriptors 0 and 1 of a forked child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/link/link.h"
#include "support/link_fixture.h"

namespace {

struct StdioChild {
    pid_t pid = -1;
    int toChild = -1;    // the caller's keys
    int fromChild = -1;  // what the door sends
};

// Forks a child whose fd 0 and 1 are pipes to the test; the body's result is
// the child's exit code.
StdioChild StartChild(const std::function<int()>& body) {
    int in[2], out[2];
    StdioChild c;
    if (pipe(in) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return c;
    }
    std::fflush(stdout);
    c.pid = fork();
    if (c.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        setenv("TAVO_COM1", "stdio", 1);
        _exit(body());
    }
    close(in[0]);
    close(out[1]);
    c.toChild = in[1];
    c.fromChild = out[0];
    return c;
}

int Finish(StdioChild& c) {
    if (c.toChild >= 0) close(c.toChild);
    if (c.fromChild >= 0) close(c.fromChild);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The door's side: echoes the caller's bytes in upper case until "q"; 3 when
// carrier went first.
int EchoUpperCase() {
    if (!platform::LinkOpen(0)) return 2;
    for (int i = 0; i < 500; ++i) {
        platform::LinkStatus s = platform::LinkPoll();
        if (!s.carrier) return 3;
        while (auto b = platform::LinkReadByte()) {
            if (*b == 'q') {
                platform::LinkWriteByte('!');
                platform::LinkRelease();
                return 0;
            }
            platform::LinkWriteByte(
                static_cast<std::uint8_t>(*b >= 'a' && *b <= 'z' ? *b - 32 : *b));
        }
        platform::LinkWaitInput(10000);
    }
    return 4;
}

TEST(LinkStdio, ACallerOnPipesTypesAndSees) {
    StdioChild c = StartChild(EchoUpperCase);
    linktest::WriteAll(c.toChild, "abc");
    EXPECT_EQ(linktest::ReadExactly(c.fromChild, 3), "ABC");
    linktest::WriteAll(c.toChild, "xq");
    EXPECT_EQ(linktest::ReadExactly(c.fromChild, 2), "X!");
    EXPECT_EQ(Finish(c), 0);
}

TEST(LinkStdio, KeysPipedInBeforeTheEndAreAllRead) {
    StdioChild c = StartChild(EchoUpperCase);
    linktest::WriteAll(c.toChild, "piped");
    close(c.toChild);
    c.toChild = -1;
    EXPECT_EQ(linktest::ReadExactly(c.fromChild, 5), "PIPED");
    EXPECT_EQ(Finish(c), 3);  // and then carrier is gone
}

TEST(LinkStdio, ClosedInputIsLostCarrier) {
    StdioChild c = StartChild(EchoUpperCase);
    close(c.toChild);
    c.toChild = -1;
    EXPECT_EQ(Finish(c), 3);
}

TEST(LinkStdio, ClosedOutputIsLostCarrierWithoutSigpipe) {
    StdioChild c = StartChild([] {
        if (!platform::LinkOpen(0)) return 2;
        for (int i = 0; i < 500; ++i) {
            platform::LinkWriteByte('o');
            if (!platform::LinkPoll().carrier) return 3;
            platform::LinkWaitInput(2000);
        }
        return 4;
    });
    close(c.fromChild);
    c.fromChild = -1;
    EXPECT_EQ(Finish(c), 3);
}

TEST(LinkStdio, HangingUpLetsGoOfBothPipes) {
    StdioChild c = StartChild([] {
        if (!platform::LinkOpen(0)) return 2;
        platform::LinkWriteByte('h');
        platform::LinkSetDtr(false);
        if (platform::LinkCarrier()) return 5;
        // Keep running a while: the caller must see the end before the process ends.
        usleep(300000);
        return 0;
    });
    EXPECT_EQ(linktest::ReadExactly(c.fromChild, 1), "h");
    EXPECT_TRUE(linktest::SeesHangUp(c.fromChild, 250));
    EXPECT_EQ(Finish(c), 0);
}

}  // namespace
