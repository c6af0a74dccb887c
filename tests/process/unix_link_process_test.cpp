// WWIV's "Listen UNIX Socket" mode: WWIV listens on a Unix-domain socket, puts
// its path in %Z, and the door connects to it (`fortuinv --link unix:%Z %E`).
// Here the test's listening socket plays WWIV's end, with the caller behind it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;

// WWIV writes comm type 0 in every exec mode, the time left in seconds.
std::string WwivDoor32() {
    std::string text;
    for (const char* line :
         {"0", "0", "38400", "WWIV 5.9", "3", "Klaas Vaak", "kv", "20", "2700", "1", "1"})
        text += std::string(line) + "\n";
    return text;
}

TEST(UnixLink, TheCallerPlaysOverTheSocketTheBbsListensOn) {
    bbsfiles::ScratchDir dir{"unixlink"};
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), WwivDoor32());
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = CallerLink::UnixConnectBack;
    options.sysopTerminal = false;
    options.env.emplace_back("TAVO_WATCH", "off");
    options.args = {dir.File("DOOR32.SYS")};

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen")) << door.stdOutput;
    door.MarkCaller();
    door.TypeCaller("3");  // the help, which waits for a key
    EXPECT_TRUE(door.WaitForCaller("Druk op een toets"));
    door.MarkCaller();
    door.TypeCaller(" ");
    EXPECT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(door.stdOutput.find("link unix:"), std::string::npos) << door.stdOutput;
}

// A path in %Z that is no socket to reach: one clear line that says which and
// why, and no game for nobody.
TEST(UnixLink, APathThatLeadsToNoListenerIsAClearError) {
    bbsfiles::ScratchDir dir{"unixbad"};
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), WwivDoor32());
    bbsfiles::WriteTextFile(dir.File("plain.txt"), "not a socket\n");
    // A socket whose listener has gone.
    const std::string dead = dir.File("dead.sock");
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        dead.copy(addr.sun_path, dead.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    const std::string longPath = dir.path + std::string(200, 'w') + ".sock";
    struct Case {
        const char* name;
        std::string path;
        std::string line;  // after "fortuinv: link unix:"
    };
    for (const Case& c : {
             Case{"missing", dir.File("gone.sock"), dir.File("gone.sock") + ": no socket there"},
             Case{"not a socket", dir.File("plain.txt"), dir.File("plain.txt") + ": not a socket"},
             Case{"nobody listens", dead, dead + ": nothing listens on the socket"},
             Case{"too long", longPath,
                  longPath.substr(0, 120) + "...: the path is " + std::to_string(longPath.size()) +
                      " bytes long; a Unix socket's path takes at most 107"},
             Case{"garbage", "\x1b]0;owned\x07/tmp/x",
                  "?]0;owned?/tmp/x: not a socket path (it holds control characters)"},
             Case{"empty", "", ": no socket path"},
         }) {
        SCOPED_TRACE(c.name);
        doorproc::DoorOptions options;
        options.startDir = dir.path;
        options.programDir = dir.path + "prog/";
        options.sysopTerminal = false;
        options.env.emplace_back("TAVO_WATCH", "off");
        options.args = {"--link=unix:" + c.path, dir.File("DOOR32.SYS")};

        DoorProcess door(options);
        ASSERT_TRUE(door.WaitExit());
        EXPECT_NE(door.stdOutput.find("fortuinv: link unix:" + c.line + "\n"), std::string::npos)
            << door.stdOutput;
        EXPECT_NE(door.stdOutput.find("Unable to initialize fossil driver!!"), std::string::npos)
            << door.stdOutput;
        EXPECT_EQ(door.stdOutput.find('\x1b'), std::string::npos);
    }
}

}  // namespace
