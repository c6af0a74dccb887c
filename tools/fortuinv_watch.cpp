// fortuinv-watch: the sysop's console of a headless door, on the terminal this
// runs in.
//
//   fortuinv-watch [NODE-DIR | SOCKET]     attach (NODE-DIR: its fortuinv.watch,
//                                          or the one fortuinv.N.watch there)
//   fortuinv-watch --list DIR...           the running nodes under the directories
//
// The whole 80x25 screen comes first, status line included, then every change.
// Keys typed go to the door as the sysop's keys; Ctrl-] detaches and leaves the
// door playing, as does closing the terminal. The first watcher of a door has
// the keyboard; later ones only look, and are told so on standard error and in
// the terminal's title. The sysop's shell and programs run on a pseudo-terminal
// of the door's, shown here and typed into from here; this terminal itself is
// never handed to the door.
//
// Only a door of this user's, or root's, is spoken to: the peer's credentials
// and the socket's owner are checked before a byte is sent, and what the door
// says is shown as characters, never as control codes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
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

#include "platform/terminal/cp437.h"
#include "platform/terminal/raw_mode.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal_output.h"
#include "platform/watch/watch_protocol.h"
#include "tools/support/tool_args.h"

namespace {

namespace watch = platform::watch;
using watch::Frame;
using watch::Type;

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr const char* kSocketName = "fortuinv.watch";
constexpr const char* kSocketPrefix = "fortuinv.";
constexpr const char* kSocketSuffix = ".watch";
constexpr int kListTimeoutMs = 2000;

// The terminal's own title is kept on its title stack while ours is shown.
constexpr char kSaveTitle[] = "\x1b[22;2t";
constexpr char kRestoreTitle[] = "\x1b[23;2t";

constexpr char kUsage[] =
    "usage: fortuinv-watch [NODE-DIR | SOCKET]\n"
    "       fortuinv-watch --list DIR...\n";
constexpr char kHelp[] =
    "Shows the sysop's screen of a door running headless, and takes the sysop's\n"
    "keys to it. NODE-DIR holds the door's fortuinv.watch or fortuinv.N.watch\n"
    "(default: here).\n"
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

// The terminal's size, or the door's screen's when there is none.
watch::TerminalSize TerminalSizeNow() {
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return {ws.ws_col, ws.ws_row};
    return {platform::kScreenCols, platform::kScreenRows};
}

// The attach frame: whether the sysop's programs can run here, and the size
// they get.
bool SendAttach(int fd) {
    std::string frame;
    watch::AppendFrame(frame, Type::Attach, watch::EncodeAttach(isatty(0) != 0, TerminalSizeNow()));
    return WriteAll(fd, frame);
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

// A path as this terminal shows it: its own characters (UTF-8 where the
// terminal is), every control code as the PC's glyph for that byte.
std::string ShownPath(std::string_view path) {
    const bool utf8 = platform::TerminalCharsetFromEnvironment() == platform::Charset::Utf8;
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (utf8 && c >= 0xC2 && c <= 0xF4) {
            std::size_t len = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : 2);
            bool whole = i + len <= path.size();
            for (std::size_t k = 1; whole && k < len; ++k)
                whole = (static_cast<unsigned char>(path[i + k]) & 0xC0) == 0x80;
            // U+0080-U+009F are the C1 control codes: C2 80 to C2 9F.
            bool c1 = whole && c == 0xC2 && static_cast<unsigned char>(path[i + 1]) < 0xA0;
            if (whole && !c1) {
                out.append(path.substr(i, len));
                i += len;
                continue;
            }
        }
        out += Shown(path.substr(i, 1));
        ++i;
    }
    return out;
}

std::string UserName(uid_t uid) {
    std::string name = std::to_string(uid);
    if (const passwd* pw = getpwuid(uid)) name += std::string(" (") + pw->pw_name + ")";
    return name;
}

// Empty when the peer on `fd` is a door this watcher may speak to: one that runs
// as this user or as root, on a socket file of that same user. Otherwise why not.
std::string PeerProblem(int fd, const std::string& path) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::string("cannot tell who answers: ") + std::strerror(errno);
    const uid_t me = geteuid();
    if (cred.uid != me && cred.uid != 0)
        return "the process that answers runs as user " + UserName(cred.uid) + ", not as " +
               UserName(me) + " or root";
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return std::string("the socket file: ") + std::strerror(errno);
    if (!S_ISSOCK(st.st_mode)) return "that is no socket";
    if (st.st_uid != cred.uid)
        return "the socket file belongs to user " + UserName(st.st_uid) +
               ", not to the user the door runs as, " + UserName(cred.uid);
    return {};
}

// --- The list of running nodes -------------------------------------------

enum class NodeAnswer { Gone, Busy, Answered, Foreign };

// Gone: nothing answers there (a socket left by a killed door). Busy: a live
// door holds it but did not answer in time, as while a program of the sysop or
// the caller runs.
// Foreign: another user's process answers, and is asked nothing.
NodeAnswer AskNode(const std::string& socketPath, watch::NodeInfo& info) {
    int fd = Connect(socketPath);
    if (fd < 0) return NodeAnswer::Gone;
    if (!PeerProblem(fd, socketPath).empty()) {
        close(fd);
        return NodeAnswer::Foreign;
    }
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

// fortuinv.watch, or fortuinv.N.watch: the name a door takes beside another
// node's socket.
bool IsSocketName(std::string_view name) {
    if (name == kSocketName) return true;
    std::string_view prefix = kSocketPrefix, suffix = kSocketSuffix;
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    std::string_view number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The directory itself and the node directories one and two levels below it.
void FindSockets(const std::string& dir, int depth, std::vector<std::string>& found) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> subdirs, here;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && depth > 0) subdirs.push_back(path);
        if (S_ISSOCK(st.st_mode) && IsSocketName(name)) here.push_back(path);
    }
    closedir(d);
    // fortuinv.watch first, then by node number.
    std::sort(here.begin(), here.end(), [](const std::string& a, const std::string& b) {
        bool plainA = a.ends_with(std::string("/") + kSocketName);
        bool plainB = b.ends_with(std::string("/") + kSocketName);
        if (plainA != plainB) return plainA;
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    found.insert(found.end(), here.begin(), here.end());
    std::sort(subdirs.begin(), subdirs.end());
    for (const std::string& sub : subdirs) FindSockets(sub, depth - 1, found);
}

int ListNodes(const std::vector<std::string>& dirs) {
    std::vector<std::string> sockets;
    for (const std::string& dir : dirs) {
        if (!IsDirectory(dir)) {
            std::cerr << "fortuinv-watch: " << ShownPath(dir) << " is not a directory\n";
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
        } else if (answer == NodeAnswer::Foreign) {
            std::printf("%4s  %-30s  %5s  %s\n", "?", "?", "?", "another user's, not asked");
        } else {
            std::printf("%4s  %-30s  %5s  %s\n", "?", "?", "?", "running, does not answer now");
        }
        std::printf("      %s\n", ShownPath(path).c_str());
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
    bool raw = false;        // the terminal is ours and in raw mode
    bool inProgram = false;  // a program of the door's shows and reads here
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

// The size goes to the door, for the terminal its programs get.
bool SendSize(Watcher& w) {
    std::string frame;
    watch::AppendFrame(frame, Type::Resize, watch::EncodeSize({w.view.cols, w.view.rows}));
    return WriteAll(w.sock, frame);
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
        case Type::ProgramStarts:
            // As the sysop's shell starts on the door's own terminal: the door's
            // screen goes, and the program starts on a clear one. The terminal
            // stays raw: the door's pseudo-terminal does the line editing.
            if (w.raw) WriteTerminal(platform::GiveBackSequence(w.view) + "\x1b[0m\x1b[H\x1b[2J");
            w.inProgram = true;
            return true;
        case Type::ProgramOutput:
            // The sysop's own program, on the door's pseudo-terminal: its bytes
            // are a terminal's, control codes and all.
            if (w.inProgram) WriteTerminal(f.payload);
            return true;
        case Type::ProgramEnded:
            w.inProgram = false;
            Redraw(w);
            return true;
        case Type::Refused:
            LeaveRaw(w);
            std::cerr << "fortuinv-watch: " << Shown(f.payload) << "\n";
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
        nfds_t n = 3;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return End::DoorEnded;
        }
        if (fds[1].revents & POLLIN) {
            char sig = 0;
            if (read(signalPipe[0], &sig, 1) == 1) {
                if (sig == SIGWINCH) {
                    ReadTerminalSize(w);
                    if (!SendSize(w)) return End::DoorEnded;
                    if (!w.inProgram) Redraw(w);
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
    if (IsDirectory(target)) {
        // A node whose door took its node's name (fortuinv.N.watch) beside
        // another node's is found when it is the only socket there.
        std::vector<std::string> found;
        FindSockets(target, 0, found);
        if (found.size() == 1) path = found[0];
        if (found.size() > 1 && std::find(found.begin(), found.end(), path) == found.end()) {
            std::cerr << "fortuinv-watch: several doors' sockets in " << ShownPath(target)
                      << "; name one (see --list)\n";
            return 1;
        }
    }
    Watcher w;
    w.sock = Connect(path);
    if (w.sock < 0) {
        std::cerr << "fortuinv-watch: no door answers on " << ShownPath(path) << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    if (std::string problem = PeerProblem(w.sock, path); !problem.empty()) {
        std::cerr << "fortuinv-watch: not attaching to " << ShownPath(path) << ": " << problem
                  << "; nothing was sent.\n";
        close(w.sock);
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
        std::cerr << "fortuinv-watch: " << Shown(first.payload) << "\n";
        return 1;
    }
    if (first.type != Type::Welcome) {
        std::cerr << "fortuinv-watch: " << ShownPath(path) << " is not a door's watch socket\n";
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
    if (!args.empty()) toolargs::AnswerHelpOrVersion(args[0], "fortuinv-watch", kUsage, kHelp);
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
