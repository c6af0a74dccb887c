// fortuinv-watch against peers it must not trust, and a door against peers of
// its own user that misbehave: what each side sends, shows and keeps.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch/watch_protocol.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/watcher_process.h"
#include "support/xterm_keys.h"

namespace {

namespace fs = std::filesystem;
namespace watch = platform::watch;
using doorproc::CallerLink;
using doorproc::DoorOptions;
using doorproc::DoorProcess;
using doorproc::Headless;
using doorproc::ScratchNode;
using doorproc::WatcherOptions;
using doorproc::WatcherProcess;
using doorproc::WatchNode;

constexpr uid_t kNobody = 65534;

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return addr;
}

int Connected(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = AddressOf(path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket at `path` that records what its peers send (bytes and descriptors)
// and greets each with `greeting`; in a child process, run as `uid` when given.
struct FakeDoor {
    FakeDoor(const std::string& path, uid_t uid, std::string greeting) {
        int ready[2], report[2];
        if (::pipe(ready) != 0 || ::pipe(report) != 0 || ::pipe(stop) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(report[0]);
            ::close(stop[1]);
            if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(3);
            ::umask(0);
            int listener = doorproc::BoundUnixSocket(path, 16);
            if (listener < 0) ::_exit(4);
            ::close(ready[1]);
            Serve(listener, stop[0], report[1], greeting);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(report[1]);
        ::close(stop[0]);
        char c;
        ok = ::read(ready[0], &c, 1) == 0;  // closed once it listens
        ::close(ready[0]);
        reportFd = report[0];
    }
    ~FakeDoor() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Ends the fake door; what it received in all.
    void Finish() {
        ::close(stop[1]);
        long figures[2] = {-1, -1};
        if (::read(reportFd, figures, sizeof figures) == sizeof figures) {
            bytes = figures[0];
            descriptors = figures[1];
        }
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    static void Serve(int listener, int stopFd, int reportFd, const std::string& greeting) {
        long figures[2] = {0, 0};
        std::vector<int> peers;
        for (;;) {
            std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {listener, POLLIN, 0}};
            for (int p : peers) fds.push_back({p, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                int p = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (p >= 0) {
                    peers.push_back(p);
                    if (!greeting.empty())
                        (void)!::send(p, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[4096];
                alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))];
                iovec iov{buf, sizeof buf};
                msghdr msg{};
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                ssize_t n = ::recvmsg(fds[i].fd, &msg, MSG_DONTWAIT);
                if (n > 0) figures[0] += n;
                for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); n >= 0 && cm; cm = CMSG_NXTHDR(&msg, cm))
                    if (cm->cmsg_type == SCM_RIGHTS)
                        figures[1] += static_cast<long>((cm->cmsg_len - CMSG_LEN(0)) / sizeof(int));
                if (n == 0) fds[i].events = 0, ::shutdown(fds[i].fd, SHUT_RDWR);
            }
            std::erase_if(peers, [&](int p) {
                for (const pollfd& f : fds)
                    if (f.fd == p && f.events == 0) return ::close(p), true;
                return false;
            });
        }
        (void)!::write(reportFd, figures, sizeof figures);
    }

    pid_t pid = -1;
    bool ok = false;
    int stop[2] = {-1, -1};
    int reportFd = -1;
    long bytes = -1;
    long descriptors = -1;
};

std::string Frame(watch::Type type, std::string_view payload) {
    std::string out;
    watch::AppendFrame(out, type, payload);
    return out;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string Watcher() {
    return "'" + doorproc::ToolPath("fortuinv-watch") + "'";
}

// Another user's socket in a directory every user may write (mode 1777): the
// watcher, run as root, sends it nothing at all, lists it without asking, and
// says why.
TEST(WatcherPeer, AnotherUsersSocketIsSentNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the fake door as another user";
    bbsfiles::ScratchDir dir{"peer"};
    fs::permissions(dir.path, fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    const std::string shared = dir.path + "tmp/";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string socket = shared + "fortuinv.watch";
    // What it would draw given the chance: a cleared screen and a title.
    FakeDoor fake(socket, kNobody, Frame(watch::Type::Refused, "\x1b[2J\x1b]2;owned\x07"));
    ASSERT_TRUE(fake.ok);

    WatcherOptions wo;
    wo.args = {socket};
    WatcherProcess watcher(wo);
    ASSERT_TRUE(watcher.WaitExit(nullptr));
    EXPECT_EQ(watcher.exitCode, 1);
    EXPECT_NE(watcher.output.find("runs as user 65534"), std::string::npos) << watcher.output;
    EXPECT_NE(watcher.output.find("nothing was sent"), std::string::npos) << watcher.output;
    EXPECT_EQ(watcher.output.find('\x1b'), std::string::npos) << watcher.output;

    std::string listing = RunCommand(Watcher() + " --list '" + dir.path + "'");
    EXPECT_NE(listing.find("another user's, not asked"), std::string::npos) << listing;

    fake.Finish();
    EXPECT_EQ(fake.bytes, 0);
    EXPECT_EQ(fake.descriptors, 0);
}

// A root peer on a socket file of another user's is no door of root's either.
TEST(WatcherPeer, ASocketFileOfAnotherUserIsSentNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the socket file to another user";
    bbsfiles::ScratchDir dir{"peerfile"};
    const std::string socket = dir.path + "fortuinv.watch";
    FakeDoor fake(socket, static_cast<uid_t>(-1), "");
    ASSERT_TRUE(fake.ok);
    ASSERT_EQ(::lchown(socket.c_str(), kNobody, kNobody), 0);
    std::string said = RunCommand(Watcher() + " '" + socket + "' </dev/null");
    EXPECT_NE(said.find("the socket file belongs to user 65534"), std::string::npos) << said;
    fake.Finish();
    EXPECT_EQ(fake.bytes, 0);
    EXPECT_EQ(fake.descriptors, 0);
}

// A door of the watcher's own that asks for a program: the watcher answers
// with nothing but frames, and text that comes with a refusal is shown as
// characters.
TEST(WatcherPeer, NeverSendsItsTerminalAndShowsTheDoorsTextAsCharacters) {
    bbsfiles::ScratchDir dir{"peerown"};
    const std::string socket = dir.path + "fortuinv.watch";
    std::string greeting =
        Frame(watch::Type::Welcome, std::string(1, static_cast<char>(watch::Role::Keyboard))) +
        Frame(watch::Type::ProgramStarts, "") +
        Frame(watch::Type::Refused,
              "Gone\x1b[2J\x1b]2;owned\x07\x9b"
              "31m");
    FakeDoor fake(socket, static_cast<uid_t>(-1), greeting);
    ASSERT_TRUE(fake.ok);
    WatcherOptions wo;
    wo.args = {socket};
    wo.env = {{"LC_ALL", "C.UTF-8"}};
    WatcherProcess watcher(wo);
    ASSERT_TRUE(watcher.WaitExit(nullptr));
    std::size_t at = watcher.output.find("fortuinv-watch: Gone");
    ASSERT_NE(at, std::string::npos) << watcher.output;
    std::string refusal = watcher.output.substr(at, watcher.output.find('\n', at) - at);
    EXPECT_EQ(refusal.find_first_of("\x07\x1b"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("\xc2\x9b"), std::string::npos) << refusal;
    fake.Finish();
    EXPECT_GT(fake.bytes, 0);  // its attach
    EXPECT_EQ(fake.descriptors, 0);
}

// A directory name holding escape codes is listed in the terminal's own
// characters, never as the codes.
TEST(WatchList, ShowsASocketPathWithoutItsControlCodes) {
    bbsfiles::ScratchDir dir{"listpath"};
    const std::string node = dir.path + "node\x1b[2J\x1b]2;x\x07" + "9/";
    fs::create_directory(node);
    int busy = doorproc::BoundUnixSocket(node + "fortuinv.watch", 16);
    ASSERT_GE(busy, 0);
    std::string listing = RunCommand(Watcher() + " --list '" + dir.path + "'");
    EXPECT_NE(listing.find("running, does not answer now"), std::string::npos) << listing;
    EXPECT_NE(listing.find("9/fortuinv.watch"), std::string::npos) << listing;
    EXPECT_EQ(listing.find_first_of("\x07\x1b"), std::string::npos) << listing;
    ::close(busy);
}

// Connections that never say what they want, renewed as they go, keep no
// watcher out: the oldest silent one makes room, and one that has greeted
// keeps its place.
TEST(WatchSocketPeers, SilentConnectionsNeverKeepTheSysopsWatcherOut) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    const std::string socket = node.nodeDir + "fortuinv.watch";
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i) silent.push_back(Connected(socket));
    door.Pump(100);
    WatcherProcess watcher(WatchNode(node));
    ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
    EXPECT_EQ(watcher.output.find("Too many watchers"), std::string::npos) << watcher.output;
    for (int i = 0; i < 12; ++i) silent.push_back(Connected(socket));
    door.Pump(100);
    door.TypeCaller("3");
    EXPECT_TRUE(watcher.WaitForScreen("Druk op een toets", &door));
    EXPECT_FALSE(watcher.exited);
    for (int fd : silent)
        if (fd >= 0) ::close(fd);
    watcher.Type(kAltQ);
    EXPECT_TRUE(door.WaitExit());
}

// A watcher of the door's own user floods it with key frames: the caller's
// keys are still answered, the flood is cut where the keyboard buffer is full.
TEST(WatchSocketPeers, AFloodOfKeyFramesNeverHoldsTheCallerUp) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(Headless(node));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    const std::string socket = node.nodeDir + "fortuinv.watch";
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int f = 0; f < 6; ++f) {
        flooders.emplace_back([&] {
            int fd = Connected(socket);
            if (fd < 0) return;
            std::string attach = Frame(watch::Type::Attach, watch::EncodeAttach(false, {80, 25}));
            (void)!::send(fd, attach.data(), attach.size(), MSG_NOSIGNAL);
            // Keys that the menu has no use for, as fast as the door takes them;
            // the screens it sends back are read on the side.
            std::thread sink([fd] {
                char buf[8192];
                while (::recv(fd, buf, sizeof buf, 0) > 0) {
                }
            });
            std::string flood;
            while (flood.size() < 60000) flood += Frame(watch::Type::Keys, std::string(1000, 'x'));
            while (!stop && ::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL) > 0) {
            }
            ::shutdown(fd, SHUT_RDWR);
            sink.join();
            ::close(fd);
        });
    }
    door.Pump(300);
    for (int round = 0; round < 5; ++round) {
        door.MarkCaller();
        door.TypeCaller("3");
        ASSERT_TRUE(door.WaitForCaller("Druk op een toets", 3000)) << "round " << round;
        door.MarkCaller();
        door.TypeCaller(" ");
        ASSERT_TRUE(door.WaitForCaller("Begin spel", 3000)) << "round " << round;
    }
    stop = true;
    for (std::thread& t : flooders) t.join();
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
}

}  // namespace
