// serve-door: lets a telnet client on this machine call the door, one caller at a
// time, as a BBS with a telnet line would.
//
//   serve-door NODE_DIR [--port N] [--door PATH]
//
// It listens on 127.0.0.1 (port 2323 unless --port). For each connection it
// starts the door in NODE_DIR with TAVO_COM1=telnet:N, N being the connection,
// and waits until the door has ended before it takes the next caller; a caller
// who comes meanwhile is told so in one line and let go. The door shows its
// sysop screen on this terminal (unless TAVO_LOCAL says otherwise).
// NODE_DIR must hold a remote call: make-sample-node NODE_DIR --remote.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "door/exit_info_record.h"

namespace {

constexpr char kUsage[] =
    "usage: serve-door NODE_DIR [--port N] [--door PATH]\n"
    "Lets a telnet client on this machine call the door in NODE_DIR (a node made\n"
    "with make-sample-node NODE_DIR --remote), one caller at a time.\n"
    "  --port N     listen on 127.0.0.1:N (default 2323)\n"
    "  --door PATH  the door program (default: fortuinv beside serve-door)\n";
constexpr char kBusy[] = "busy: one caller at a time, try again later\r\n";
// A door whose caller has gone may still be writing its files back.
constexpr int kEndingGraceMs = 2000;

[[noreturn]] void Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "serve-door: " << problem << "\n";
    std::cerr << kUsage;
    std::exit(2);
}

// The node's drop file holds a local call (speed 0): the door would take the
// telnet caller for nobody and play on the sysop's keyboard. A missing or
// short file is left to the door, which says what is wrong with it.
bool HoldsALocalCall(const std::string& nodeDir) {
    for (const char* name : {"EXITINFO.BBS", "exitinfo.bbs", "ExitInfo.BBS"}) {
        std::ifstream in(std::filesystem::path(nodeDir) / name, std::ios::binary);
        if (!in) continue;
        ExitInfoImage info;
        in.read(reinterpret_cast<char*>(info.bytes.data()),
                static_cast<std::streamsize>(info.bytes.size()));
        if (in.gcount() < 2) return false;
        return Get(info, exitinfo::baudRate) == 0;
    }
    return false;
}

// The telnet client is asked to leave echo and line editing to the door.
constexpr unsigned char kNegotiation[] = {255, 251, 1,
                                          255, 251, 3};  // WILL ECHO, WILL SUPPRESS-GO-AHEAD

[[noreturn]] void RunDoor(int conn, const std::string& nodeDir, const std::string& door) {
    if (::chdir(nodeDir.c_str()) != 0) {
        std::cerr << "serve-door: cannot enter " << nodeDir << ": " << std::strerror(errno) << "\n";
        ::_exit(1);
    }
    int fd = conn >= 3 ? conn : ::fcntl(conn, F_DUPFD, 3);
    ::fcntl(fd, F_SETFD, 0);  // the door inherits it
    ssize_t sent = ::write(fd, kNegotiation, sizeof kNegotiation);
    (void)sent;
    std::string link = "telnet:" + std::to_string(fd);
    ::setenv("TAVO_COM1", link.c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    std::cerr << "serve-door: cannot start " << door << ": " << std::strerror(errno) << "\n";
    ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string nodeDir;
    int port = 2323;
    // Beside this program, however it was started (a bare name found on PATH too).
    std::error_code ignored;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (self.empty()) self = std::filesystem::absolute(argv[0], ignored);
    std::string door = (self.parent_path() / "fortuinv").string();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
            if (port <= 0 || port > 65535) Usage("--port takes 1 to 65535");
        } else if (a == "--door" && i + 1 < argc) {
            door = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            Usage("unknown option " + a);
        } else if (nodeDir.empty()) {
            nodeDir = a;
        } else {
            Usage("only one node directory");
        }
    }
    if (nodeDir.empty()) Usage("");
    if (!std::filesystem::is_directory(nodeDir, ignored)) {
        std::cerr << "serve-door: " << nodeDir
                  << " is no directory; make a node there first: make-sample-node " << nodeDir
                  << " --remote\n";
        return 2;
    }
    if (HoldsALocalCall(nodeDir)) {
        std::cerr
            << "serve-door: the drop file in " << nodeDir
            << " holds a local call (speed 0), not a caller on a line; make a node with a remote "
               "caller: make-sample-node "
            << nodeDir << " --remote\n";
        return 2;
    }
    // The door is started after the change into NODE_DIR: a relative name must
    // still name the program it named here.
    door = std::filesystem::absolute(door, ignored).string();
    ::signal(SIGPIPE, SIG_IGN);

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0) {
        std::cerr << "serve-door: cannot listen on 127.0.0.1:" << port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    int next = -1;  // a caller who came as the last door was ending
    for (;;) {
        int conn = next;
        next = -1;
        if (conn < 0) {
            std::cerr << "serve-door: waiting for a caller on 127.0.0.1:" << port
                      << " (telnet 127.0.0.1 " << port << ")\n";
            conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (conn < 0) {
            if (errno == EINTR) continue;
            std::cerr << "serve-door: accept: " << std::strerror(errno) << "\n";
            return 1;
        }
        // The caller's keys are answered at once, not held back by Nagle's algorithm.
        ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(listener);
            RunDoor(conn, nodeDir, door);
        }
        ::close(conn);
        if (pid < 0) {
            std::cerr << "serve-door: cannot start the door: " << std::strerror(errno) << "\n";
            continue;
        }
        // While the door runs, a caller who comes is told to come back later,
        // rather than left to wait with type-ahead that would play its turn.
        // One who comes as the door is ending (its caller's line is closed
        // already) is the next caller.
        int status = 0;
        auto ended = [&](int waitMs) {
            for (int waited = 0;; waited += 50) {
                pid_t r = ::waitpid(pid, &status, WNOHANG);
                if (r == pid || (r < 0 && errno != EINTR)) return true;
                if (waited >= waitMs) return false;
                ::usleep(50000);
            }
        };
        while (!ended(0)) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            int other = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (other < 0) continue;
            if (ended(kEndingGraceMs)) {
                next = other;
                break;
            }
            ssize_t sent = ::send(other, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)sent;
            ::close(other);
            std::cerr << "serve-door: a second caller was turned away (one caller at a time)\n";
        }
        if (WIFEXITED(status)) {
            std::cerr << "serve-door: the door ended with exit code " << WEXITSTATUS(status)
                      << "\n";
        } else if (WIFSIGNALED(status)) {
            std::cerr << "serve-door: the door was ended by signal " << WTERMSIG(status) << "\n";
        }
    }
}
