// fortuinv-watch: the sysop's console of a headless door, on the terminal this
// runs in.
//
//   fortuinv-watch [NODE-DIR | SOCKET]     attach (NODE-DIR: its fortuinv.watch)
//   fortuinv-watch --list DIR...           the running nodes under the directories
//
// The whole 80x25 screen comes first, status line included, then every change.
// Keys typed go to the door as the sysop's keys; Ctrl-] detaches and leaves the
// door playing, as does closing the terminal. The first watcher of a door has
// the keyboard; later ones only look, and are told so on standard error and in
// the terminal's title. The sysop's shell and programs run on this terminal
// while the door waits for them.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/raw_mode.h"
#include "platform/screen.h"
#include "platform/terminal_output.h"
#include "platform/watch_protocol.h"
#include "util/build_version.h"

namespace {

namespace watch = platform::watch;
using watch::Frame;
using watch::Type;

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr const char* kSocketName = "fortuinv.watch";
constexpr int kListTimeoutMs = 2000;

// The terminal's own title is kept on its title stack while ours is shown.
constexpr char kSaveTitle[] = "\x1b[22;2t";
constexpr char kRestoreTitle[] = "\x1b[23;2t";

constexpr char kUsage[] =
    "usage: fortuinv-watch [NODE-DIR | SOCKET]\n"
    "       fortuinv-watch --list DIR...\n";
constexpr char kHelp[] =
    "Shows the sysop's screen of a door running headless, and takes the sysop's\n"
    "keys to it. NODE-DIR holds the door's fortuinv.watch (default: here).\n"
    "Ctrl-] detaches; the door goes on.\n"
    "  --list DIR...    the doors running in these directories: node, caller,\n"
    "                   minutes left, doing\n"
    "  -h, --help       show this text\n"
    "  -V, --version    show the version\n";

[[noreturn]] void Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "fortuinv-watch: " << problem << "\n";
    std::cerr << kUsage << "Ctrl-] detaches; the door goes on. fortuinv-watch --help tells more.\n";
    std::exit(2);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SocketPathFor(const std::string& target) {
    if (!IsDirectory(target)) return target;
    return target + (target.empty() || target.back() == '/' ? "" : "/") + kSocketName;
}

// -1 with errno set when nothing answers there.
int Connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void WriteTerminal(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// The attach frame, with this terminal lent for the sysop's programs when
// standard input is one.
bool SendAttach(int fd) {
    std::string frame;
    watch::AppendFrame(frame, Type::Attach, std::string(1, static_cast<char>(watch::kVersion)));
    struct iovec iov {
        frame.data(), frame.size()
    };
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (isatty(0)) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        int tty = 0;
        std::memcpy(CMSG_DATA(cm), &tty, sizeof tty);
    }
    ssize_t n;
    do {
        n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < frame.size())
        return WriteAll(fd, frame.substr(static_cast<std::size_t>(n)));
    return true;
}

// Reads until a whole frame is there; false at end of file, a read error, a
// time-out (timeoutMs >= 0) or garbage.
bool ReadFrame(int fd, std::string& in, Frame& frame, int timeoutMs) {
    for (;;) {
        watch::ParseResult r = watch::TakeFrame(in, frame);
        if (r == watch::ParseResult::Frame) return true;
        if (r == watch::ParseResult::Garbage) return false;
        struct pollfd p {
            fd, POLLIN, 0
        };
        int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

// --- The list of running nodes -------------------------------------------

enum class NodeAnswer { Gone, Busy, Answered };

// Gone: nothing answers there (a socket left by a killed door). Busy: a live
// door holds it but did not answer in time, as while a program of the sysop or
// the caller runs.
NodeAnswer AskNode(const std::string& socketPath, watch::NodeInfo& info) {
    int fd = Connect(socketPath);
    if (fd < 0) return NodeAnswer::Gone;
    std::string query;
    watch::AppendFrame(query, Type::Query);
    NodeAnswer result = NodeAnswer::Busy;
    std::string in;
    Frame frame;
    if (WriteAll(fd, query) && ReadFrame(fd, in, frame, kListTimeoutMs) &&
        frame.type == Type::Info && watch::DecodeInfo(frame.payload, info)) {
        result = NodeAnswer::Answered;
    }
    close(fd);
    return result;
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The directory itself and the node directories one and two levels below it.
void FindSockets(const std::string& dir, int depth, std::vector<std::string>& found) {
    std::string here = SocketPathFor(dir);
    if (IsSocket(here)) found.push_back(here);
    if (depth == 0) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subdirs.push_back(path);
    }
    closedir(d);
    std::sort(subdirs.begin(), subdirs.end());
    for (const std::string& sub : subdirs) FindSockets(sub, depth - 1, found);
}

// A door's text is code page 437, and a caller's name comes from the BBS's
// files: shown in this terminal's characters, never as its control codes.
std::string Shown(std::string_view cp437) {
    const bool utf8 = platform::TerminalCharsetFromEnvironment() == platform::Charset::Utf8;
    std::string out;
    for (unsigned char c : cp437) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (utf8) {
            platform::AppendCp437AsUtf8(out, c);
        } else {
            out += platform::Cp437ToNarrow(c);
        }
    }
    return out;
}

int ListNodes(const std::vector<std::string>& dirs) {
    std::vector<std::string> sockets;
    for (const std::string& dir : dirs) {
        if (!IsDirectory(dir)) {
            std::cerr << "fortuinv-watch: " << dir << " is not a directory\n";
            continue;
        }
        FindSockets(dir, 2, sockets);
    }
    std::printf("%-4s  %-30s  %5s  %s\n", "Node", "Caller", "Left", "Doing");
    int running = 0;
    for (const std::string& path : sockets) {
        watch::NodeInfo info;
        NodeAnswer answer = AskNode(path, info);
        if (answer == NodeAnswer::Gone) continue;
        ++running;
        if (answer == NodeAnswer::Answered) {
            std::printf("%4d  %-30s  %5d  %s\n", info.node, Shown(info.caller).c_str(),
                        info.minutesLeft, Shown(info.doing).c_str());
        } else {
            std::printf("%4s  %-30s  %5s  %s\n", "?", "?", "?", "running, does not answer now");
        }
        std::printf("      %s\n", path.c_str());
    }
    if (running == 0) std::printf("No door is running there.\n");
    return 0;
}

// --- Watching ----------------------------------------------------------

int signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
    char c = static_cast<char>(sig);
    int saved = errno;
    ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

struct Watcher {
    int sock = -1;
    bool keyboard = false;
    bool raw = false;            // the terminal is ours and in raw mode
    bool lentToProgram = false;  // a program of the door runs on this terminal
    bool haveTermios = false;
    struct termios saved {};
    platform::LocalScreen screen;
    platform::TerminalView view;
    std::string in;
};

void EnterRaw(Watcher& w) {
    if (w.haveTermios) {
        struct termios raw = platform::RawTerminalMode(w.saved);
        tcsetattr(0, TCSANOW, &raw);
    }
    WriteTerminal(platform::kTakeOverSequence);
    platform::InvalidateView(w.view);
    w.raw = true;
}

void LeaveRaw(Watcher& w) {
    if (!w.raw) return;
    WriteTerminal(platform::GiveBackSequence(w.view));
    if (w.haveTermios) tcsetattr(0, TCSANOW, &w.saved);
    w.raw = false;
}

void Draw(Watcher& w) {
    if (!w.raw) return;
    std::string out;
    platform::RenderChanges(w.screen, w.view, out);
    WriteTerminal(out);
}

// The screen is drawn at the terminal's size: a smaller one shows the rows and
// columns that fit, each in its own place.
void ReadTerminalSize(Watcher& w) {
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        w.view.rows = ws.ws_row;
        w.view.cols = ws.ws_col;
    } else {
        w.view.rows = platform::kScreenRows;
        w.view.cols = platform::kScreenCols;
    }
}

void Redraw(Watcher& w) {
    if (!w.raw) return;
    WriteTerminal(platform::kTakeOverSequence);
    platform::InvalidateView(w.view);
    Draw(w);
}

void SetTitle(const std::string& title) {
    WriteTerminal("\x1b]2;" + title + "\x07");
}

void TellRole(Watcher& w, bool first) {
    if (w.keyboard) {
        SetTitle("fortuinv-watch: you have the keyboard");
        if (!first) Redraw(w);
    } else {
        std::cerr << "fortuinv-watch: another watcher has the keyboard; you only look.\r\n";
        SetTitle("fortuinv-watch: looking only (another watcher has the keyboard)");
    }
}

// One frame from the door; false when the door has said the watch is over.
bool OnFrame(Watcher& w, const Frame& f) {
    switch (f.type) {
        case Type::Screen:
            if (watch::ApplyScreen(f.payload, w.screen)) Draw(w);
            return true;
        case Type::Welcome:
            w.keyboard =
                !f.payload.empty() && f.payload[0] == static_cast<char>(watch::Role::Keyboard);
            TellRole(w, false);
            return true;
        case Type::ProgramStarts: {
            // The program gets the terminal as the sysop's shell would: in its own mode.
            LeaveRaw(w);
            w.lentToProgram = true;
            std::string ready;
            watch::AppendFrame(ready, Type::ProgramReady);
            WriteAll(w.sock, ready);
            return true;
        }
        case Type::ProgramEnded:
            w.lentToProgram = false;
            EnterRaw(w);
            Draw(w);
            return true;
        case Type::Refused:
            LeaveRaw(w);
            std::cerr << "fortuinv-watch: " << f.payload << "\n";
            return false;
        default:
            return true;
    }
}

// What the terminal typed goes to the door; false on Ctrl-] or a closed terminal.
bool OnTerminalInput(Watcher& w) {
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    std::string keys;
    bool detach = false;
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == kDetachKey) {
            detach = true;
            break;
        }
        keys += buf[i];
    }
    if (!keys.empty() && w.keyboard) {
        std::string frame;
        watch::AppendFrame(frame, Type::Keys, keys);
        if (!WriteAll(w.sock, frame)) return false;
    }
    return !detach;
}

enum class End { Detached, DoorEnded, Refused, Signalled };

// Acts on every whole frame read so far.
std::optional<End> TakeFrames(Watcher& w) {
    Frame f;
    for (;;) {
        watch::ParseResult r = watch::TakeFrame(w.in, f);
        if (r == watch::ParseResult::Garbage) return End::DoorEnded;
        if (r == watch::ParseResult::NeedMore) return std::nullopt;
        if (!OnFrame(w, f)) return End::Refused;
    }
}

End RunWatch(Watcher& w) {
    if (std::optional<End> end = TakeFrames(w)) return *end;  // what came with the welcome
    for (;;) {
        struct pollfd fds[3] = {{w.sock, POLLIN, 0}, {signalPipe[0], POLLIN, 0}, {0, POLLIN, 0}};
        // While a program has the terminal, its keys are the program's.
        nfds_t n = w.lentToProgram ? 2 : 3;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return End::DoorEnded;
        }
        if (fds[1].revents & POLLIN) {
            char sig = 0;
            if (read(signalPipe[0], &sig, 1) == 1) {
                if (sig == SIGWINCH) {
                    ReadTerminalSize(w);
                    Redraw(w);
                } else {
                    return End::Signalled;
                }
            }
        }
        if (n == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!OnTerminalInput(w)) return End::Detached;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[8192];
            ssize_t got = read(w.sock, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return End::DoorEnded;
            w.in.append(buf, static_cast<std::size_t>(got));
            if (std::optional<End> end = TakeFrames(w)) return *end;
        }
    }
}

int Attach(const std::string& target) {
    std::string path = SocketPathFor(target);
    Watcher w;
    w.sock = Connect(path);
    if (w.sock < 0) {
        std::cerr << "fortuinv-watch: no door answers on " << path << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    // A door that refuses says why before it closes, maybe before the attach is out.
    bool sent = SendAttach(w.sock);
    Frame first;
    if (!ReadFrame(w.sock, w.in, first, 10000)) {
        std::cerr << "fortuinv-watch: "
                  << (sent ? "the door did not answer" : "the door closed the connection") << "\n";
        return 1;
    }
    if (first.type == Type::Refused) {
        std::cerr << "fortuinv-watch: " << first.payload << "\n";
        return 1;
    }
    if (first.type != Type::Welcome) {
        std::cerr << "fortuinv-watch: " << path << " is not a door's watch socket\n";
        return 1;
    }
    w.keyboard =
        !first.payload.empty() && first.payload[0] == static_cast<char>(watch::Role::Keyboard);

    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    w.haveTermios = isatty(0) && tcgetattr(0, &w.saved) == 0;
    w.view.charset = platform::TerminalCharsetFromEnvironment();
    ReadTerminalSize(w);
    if (w.view.rows < platform::kScreenRows || w.view.cols < platform::kScreenCols) {
        std::cerr << "fortuinv-watch: the door's screen is 80x25; this terminal is " << w.view.cols
                  << "x" << w.view.rows << " and shows what fits.\n";
    }
    WriteTerminal(kSaveTitle);
    if (!w.keyboard) TellRole(w, true);
    EnterRaw(w);
    if (w.keyboard) TellRole(w, true);

    End end = RunWatch(w);
    LeaveRaw(w);
    WriteTerminal(kRestoreTitle);
    close(w.sock);
    switch (end) {
        case End::Detached:
            std::cerr << "fortuinv-watch: detached; the door goes on.\n";
            return 0;
        case End::DoorEnded:
            std::cerr << "fortuinv-watch: the door has ended.\n";
            return 0;
        case End::Refused:
            return 1;
        case End::Signalled:
            return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage << kHelp;
        return 0;
    }
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::cout << ToolVersionLine("fortuinv-watch");
        return 0;
    }
    if (!args.empty() && args[0] == "--list") {
        std::vector<std::string> dirs(args.begin() + 1, args.end());
        if (dirs.empty()) Usage("--list needs at least one directory");
        return ListNodes(dirs);
    }
    if (args.size() > 1) Usage("one node directory or socket at a time");
    if (!args.empty() && args[0].size() > 1 && args[0][0] == '-')
        Usage("unknown option " + args[0]);
    return Attach(args.empty() ? "." : args[0]);
}
