// serve-door: lets telnet callers call the door, as a BBS with telnet lines would.
//
//   serve-door [--port N] [--nodes N] [--charset NAME] [--door PATH] DIR
//   serve-door --inetd [--nodes N] [--charset NAME] [--door PATH] DIR
//
// DIR is a node made with make-sample-node DIR --remote. Without --nodes the
// door plays there, one caller at a time. With --nodes N up to N callers play
// at once, each on a node of its own, DIR/NODE1 to DIR/NODE<N>: each a copy of
// DIR's system made when it is first needed, with its own drop file; the top
// ten is the door's own, beside the program, so they share it.
//
// It listens on 127.0.0.1 (port 2323 unless --port). For each connection it
// takes a free node, starts the door there with TAVO_COM1=telnet:N, N being the
// connection, and a caller who finds every node taken is told so in one line
// and let go. With --inetd it plays the one call on the connection on its
// standard input (systemd's Accept=yes, or inetd) and ends with it.
//
// A node is taken by a lock on its serve-door.lock, held until its door has
// ended, so a listening serve-door and inetd calls can share the nodes of DIR.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/node_records.h"
#include "tools/support/tool_args.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: serve-door [--port N] [--nodes N] [--charset NAME] [--door PATH] DIR\n"
    "       serve-door --inetd [--nodes N] [--charset NAME] [--door PATH] DIR\n";
constexpr char kHelp[] =
    "Lets telnet callers call the door in DIR, a node made with\n"
    "make-sample-node DIR --remote. Without --nodes, one caller at a time.\n"
    "  --port N        listen on 127.0.0.1:N (default 2323)\n"
    "  --nodes N       up to N callers at once (1-250), each on a node of its own,\n"
    "                  DIR/NODE1 to DIR/NODE<N>, made from DIR when first needed\n"
    "  --inetd         play the one call on the connection on standard input\n"
    "                  (systemd socket activation with Accept=yes, or inetd)\n"
    "  --charset NAME  the callers' character set: CP437, UTF-8 or auto (default\n"
    "                  auto, or TAVO_CALLER_CHARSET when set)\n"
    "  --door PATH     the door program (default: fortuinv beside serve-door)\n"
    "  -h, --help      show this text\n"
    "  -V, --version   show the version\n";
constexpr char kOneCallerBusy[] = "busy: one caller at a time, try again later\r\n";
constexpr char kLockName[] = "serve-door.lock";
constexpr int kMaxNodes = 250;
// A door whose caller has gone may still be writing its files back.
constexpr int kEndingGraceMs = 2000;

struct Options {
    std::string dir;
    int port = 2323;
    int nodes = 0;  // 0: no --nodes, the door plays in DIR itself
    bool inetd = false;
    std::string charset;
    std::string door;
};

[[noreturn]] void Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "serve-door: " << problem << "\n";
    std::cerr << kUsage << "serve-door --help tells more.\n";
    std::exit(2);
}

int Number(const std::string& text, int low, int high, const std::string& what) {
    if (std::optional<int> v = toolargs::WholeNumber(text, low, high)) return *v;
    Usage(what + " takes " + std::to_string(low) + " to " + std::to_string(high));
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    // Beside this program, however it was started (a bare name found on PATH too).
    std::error_code ignored;
    fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    if (self.empty()) self = fs::absolute(argv[0], ignored);
    o.door = (self.parent_path() / "fortuinv").string();
    bool haveDir = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        toolargs::AnswerHelpOrVersion(a, "serve-door", kUsage, kHelp);
        if (a == "--port") {
            o.port = Number(value(), 1, 65535, "--port");
        } else if (a == "--nodes") {
            o.nodes = Number(value(), 1, kMaxNodes, "--nodes");
        } else if (a == "--inetd") {
            o.inetd = true;
        } else if (a == "--charset") {
            o.charset = value();
            std::string name = Lower(o.charset);
            if (name != "cp437" && name != "utf-8" && name != "utf8" && name != "auto")
                Usage("--charset takes CP437, UTF-8 or auto, not " + o.charset);
        } else if (a == "--door") {
            o.door = value();
        } else if (a.size() > 1 && a[0] == '-') {
            Usage("unknown option " + a);
        } else if (!haveDir) {
            o.dir = a;
            haveDir = true;
        } else {
            Usage("only one node directory");
        }
    }
    if (!haveDir) Usage("");
    return o;
}

// The node's drop file holds a local call (speed 0): the door would take the
// telnet caller for nobody and play on the sysop's keyboard. A missing or
// short file is left to the door, which says what is wrong with it.
bool HoldsALocalCall(const std::string& nodeDir) {
    for (const char* name : {"EXITINFO.BBS", "exitinfo.bbs", "ExitInfo.BBS"}) {
        std::ifstream in(fs::path(nodeDir) / name, std::ios::binary);
        if (!in) continue;
        ExitInfoImage info;
        in.read(reinterpret_cast<char*>(info.bytes.data()),
                static_cast<std::streamsize>(info.bytes.size()));
        if (in.gcount() < 2) return false;
        return Get(info, exitinfo::baudRate) == 0;
    }
    return false;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Patches each whole record of a file image in place.
template <class Record, class Edit>
void EditRecords(std::vector<std::uint8_t>& bytes, Edit edit) {
    for (std::size_t at = 0; at + Record::kSize <= bytes.size(); at += Record::kSize) {
        Record r;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), Record::kSize,
                    r.bytes.begin());
        edit(r);
        std::copy(r.bytes.begin(), r.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// The BBS's own files of a make-sample-node directory, which make a node.
bool IsSystemFile(const fs::path& name) {
    std::string ext = Lower(name.extension().string());
    return ext == ".ra" || ext == ".ral" || ext == ".bbs" || ext == ".def";
}

std::string NodeDir(const Options& o, int node) {
    return (fs::path(o.dir) / ("NODE" + std::to_string(node))).string();
}

// Node N's directory, made from DIR when it has none yet: DIR's system files
// copied, the system path made the node's own ("./", where the door starts)
// and the caller put on line N, so that each node has its own drop file and
// its own node number. Text files and the log stay DIR's, shared. A node made
// before is used as it is: its caller's minutes are kept from call to call.
bool MakeNode(const Options& o, int node, std::string& problem) {
    fs::path dir = NodeDir(o, node);
    std::error_code ec;
    if (fs::exists(dir / "CONFIG.RA", ec)) return true;
    // A directory of its own for the copy: two calls may make the node at once.
    std::string pattern = (fs::path(o.dir) / (".NODE" + std::to_string(node) + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        problem = "cannot make a directory in " + o.dir + ": " + std::strerror(errno);
        return false;
    }
    const fs::path tmp = pattern;
    for (const fs::directory_entry& entry : fs::directory_iterator(o.dir, ec)) {
        if (!entry.is_regular_file() || !IsSystemFile(entry.path().filename())) continue;
        std::vector<std::uint8_t> bytes = ReadAll(entry.path());
        std::string name = Lower(entry.path().filename().string());
        if (name == "config.ra") {
            EditRecords<ConfigRaImage>(
                bytes, [](ConfigRaImage& c) { Set(c, configra::systemPath, "./"); });
        } else if (name == "useron.bbs") {
            EditRecords<UserOnRecord>(bytes, [&](UserOnRecord& r) {
                Set(r, useron::line, static_cast<std::uint8_t>(node));
            });
        }
        if (!WriteAll(tmp / entry.path().filename(), bytes)) {
            problem = "cannot write " + (tmp / entry.path().filename()).string();
            fs::remove_all(tmp, ec);
            return false;
        }
    }
    // Whole or not at all: a node is there once it has every file. Another call
    // that made it meanwhile has made the same.
    fs::rename(tmp, dir, ec);
    std::error_code left;
    if (ec) fs::remove_all(tmp, left);
    if (ec && !fs::exists(dir / "CONFIG.RA", left)) {
        problem = "cannot make " + dir.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Takes the node's lock without waiting; -1 when another call holds it, or
// when it cannot be had at all, which `problem` then says.
int TakeNode(const std::string& nodeDir, std::string& problem) {
    std::string path = (fs::path(nodeDir) / kLockName).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) problem = "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

struct TakenNode {
    int node = 0;
    std::string dir;
    int lockFd = -1;
};

// The first free node; node 0 with no --nodes, where the door plays in DIR.
bool TakeFreeNode(const Options& o, TakenNode& taken, std::string& problem) {
    if (o.nodes == 0) {
        taken = {0, o.dir, TakeNode(o.dir, problem)};
        return taken.lockFd >= 0;
    }
    for (int node = 1; node <= o.nodes; ++node) {
        std::string dir = NodeDir(o, node);
        std::error_code ec;
        if (!fs::exists(dir, ec) && !MakeNode(o, node, problem)) return false;
        int fd = TakeNode(dir, problem);
        if (!problem.empty()) return false;
        if (fd >= 0) {
            taken = {node, dir, fd};
            return true;
        }
    }
    return false;
}

std::string BusyLine(const Options& o) {
    if (o.nodes == 0) return kOneCallerBusy;
    const int n = o.nodes;
    return "busy: all " + std::to_string(n) + (n == 1 ? " node is" : " nodes are") +
           " in use, try again later\r\n";
}

void SendLine(int fd, const std::string& line) {
    ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

// Keys go out the moment they are typed: a telnet game is small writes.
void NoDelay(int fd) {
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// The telnet client is asked to leave echo and line editing to the door.
constexpr unsigned char kNegotiation[] = {255, 251, 1,
                                          255, 251, 3};  // WILL ECHO, WILL SUPPRESS-GO-AHEAD

// The door holds the node's lock too, so that the node stays taken while the
// door runs even if this serve-door is ended first.
[[noreturn]] void RunDoor(int conn, const TakenNode& taken, const Options& o) {
    const std::string& nodeDir = taken.dir;
    ::fcntl(taken.lockFd, F_SETFD, 0);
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
    // A telnet caller is on some terminal of today, most often UTF-8: the door asks.
    if (!o.charset.empty())
        ::setenv("TAVO_CALLER_CHARSET", o.charset.c_str(), 1);
    else
        ::setenv("TAVO_CALLER_CHARSET", "auto", 0);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    ::execl(o.door.c_str(), o.door.c_str(), static_cast<char*>(nullptr));
    std::cerr << "serve-door: cannot start " << o.door << ": " << std::strerror(errno) << "\n";
    ::_exit(1);
}

std::string NodeName(const TakenNode& taken) {
    return taken.node == 0 ? taken.dir : "node " + std::to_string(taken.node);
}

void SayHowItEnded(const TakenNode& taken, int status) {
    if (WIFEXITED(status)) {
        std::cerr << "serve-door: " << NodeName(taken) << ": the door ended with exit code "
                  << WEXITSTATUS(status) << "\n";
    } else if (WIFSIGNALED(status)) {
        std::cerr << "serve-door: " << NodeName(taken) << ": the door was ended by signal "
                  << WTERMSIG(status) << "\n";
    }
}

// One call on standard input, the connection inetd or systemd accepted.
int ServeOneCall(const Options& o) {
    // The connection is only the caller's: nothing meant for the sysop may
    // reach it through standard output or error.
    int conn = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (conn < 0) {
        std::cerr << "serve-door: --inetd: no connection on standard input\n";
        return 1;
    }
    int sockType = 0;
    socklen_t len = sizeof sockType;
    if (::getsockopt(conn, SOL_SOCKET, SO_TYPE, &sockType, &len) != 0 || sockType != SOCK_STREAM) {
        std::cerr << "serve-door: --inetd: standard input is no connected stream socket\n";
        return 1;
    }
    NoDelay(conn);
    struct stat in {
    }, err{};
    bool errIsConnection = ::fstat(conn, &in) == 0 && ::fstat(2, &err) == 0 &&
                           in.st_dev == err.st_dev && in.st_ino == err.st_ino;
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    if (errIsConnection) ::dup2(devNull, 2);
    ::setenv("TAVO_LOCAL", "none", 0);

    TakenNode taken;
    std::string problem;
    if (!TakeFreeNode(o, taken, problem)) {
        if (!problem.empty()) std::cerr << "serve-door: " << problem << "\n";
        SendLine(conn, BusyLine(o));
        std::cerr << "serve-door: a caller was turned away: every node is in use\n";
        return 0;
    }
    // An end asked of this unit is for the door, which writes its files back
    // first; serve-door holds the node until it has.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    pid_t pid = ::fork();
    if (pid == 0) RunDoor(conn, taken, o);
    ::close(conn);
    if (pid < 0) {
        std::cerr << "serve-door: cannot start the door: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::cerr << "serve-door: a caller on " << NodeName(taken) << "\n";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SayHowItEnded(taken, status);
    ::close(taken.lockFd);
    return 0;
}

int Listen(const Options& o) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(o.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0) {
        std::cerr << "serve-door: cannot listen on 127.0.0.1:" << o.port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string waiting =
        "serve-door: waiting for a caller on 127.0.0.1:" + std::to_string(o.port) +
        " (telnet 127.0.0.1 " + std::to_string(o.port) + ")\n";
    std::map<pid_t, TakenNode> running;
    // Collects the doors that have ended; true when one has.
    auto reap = [&]() {
        bool any = false;
        for (;;) {
            int status = 0;
            pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) return any;
            auto it = running.find(pid);
            if (it == running.end()) continue;
            SayHowItEnded(it->second, status);
            ::close(it->second.lockFd);
            running.erase(it);
            any = true;
        }
    };
    std::cerr << waiting;
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        int ready = ::poll(&p, 1, 200);
        bool wasRunning = !running.empty();
        reap();
        if (wasRunning && running.empty() && !(ready > 0)) std::cerr << waiting;
        if (ready <= 0) continue;
        int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        NoDelay(conn);
        TakenNode taken;
        std::string problem;
        bool free = TakeFreeNode(o, taken, problem);
        // One who comes as a door is ending (its caller's line is closed
        // already) gets that node; while the doors run, a caller is told to
        // come back later rather than left to wait with type-ahead that
        // would play its turn.
        for (int waited = 0;
             !free && problem.empty() && !running.empty() && waited < kEndingGraceMs;
             waited += 50) {
            if (reap())
                free = TakeFreeNode(o, taken, problem);
            else
                ::usleep(50000);
        }
        if (!free) {
            if (!problem.empty()) std::cerr << "serve-door: " << problem << "\n";
            SendLine(conn, BusyLine(o));
            ::close(conn);
            std::cerr << "serve-door: a caller was turned away (every node is in use)\n";
            continue;
        }
        // The caller's keys are answered at once, not held back by Nagle's algorithm.
        ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(listener);
            RunDoor(conn, taken, o);
        }
        ::close(conn);
        if (pid < 0) {
            std::cerr << "serve-door: cannot start the door: " << std::strerror(errno) << "\n";
            ::close(taken.lockFd);
            continue;
        }
        if (o.nodes > 0) std::cerr << "serve-door: a caller on " << NodeName(taken) << "\n";
        running[pid] = taken;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    std::error_code ignored;
    if (!fs::is_directory(o.dir, ignored)) {
        std::cerr << "serve-door: " << o.dir
                  << " is no directory; make a node there first: make-sample-node " << o.dir
                  << " --remote\n";
        return 2;
    }
    if (HoldsALocalCall(o.dir)) {
        std::cerr
            << "serve-door: the drop file in " << o.dir
            << " holds a local call (speed 0), not a caller on a line; make a node with a remote "
               "caller: make-sample-node "
            << o.dir << " --remote\n";
        return 2;
    }
    if (o.nodes > 0) {
        std::vector<std::uint8_t> config = ReadAll(fs::path(o.dir) / "CONFIG.RA");
        ConfigRaImage c;
        std::copy_n(config.begin(), std::min(config.size(), ConfigRaImage::kSize), c.bytes.begin());
        if (config.size() < ConfigRaImage::kSize || Get(c, configra::multiLine) != 0) {
            std::cerr << "serve-door: --nodes makes its nodes from a single-line system with its "
                         "CONFIG.RA in "
                      << o.dir << "; make one there first: make-sample-node " << o.dir
                      << " --remote\n";
            return 2;
        }
    }
    // The door is started after the change into the node: a relative name must
    // still name the program it named here, and so must DIR.
    o.door = fs::absolute(o.door, ignored).string();
    o.dir = fs::absolute(o.dir, ignored).lexically_normal().string();
    ::signal(SIGPIPE, SIG_IGN);
    return o.inetd ? ServeOneCall(o) : Listen(o);
}
