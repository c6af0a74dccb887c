// Figures for the door as a BBS runs it (the built fortuinv in a scratch node
// made by make-sample-node, the sysop's terminal a pseudo-terminal that is read,
// the caller on a socket or a pseudo-terminal), printed:
//
//   door_process_bench throughput [MiB ...]   an ANSI file shown through the sysop's
//                                           Alt-F1 "#BIG.ANS", and cat into the same link
//   door_process_bench latency [keys]         the caller's key to the first byte of the answer
//   door_process_bench idle [doors] [seconds] doors idle at the menu: wake-ups and processor
//   door_process_bench startup [runs]         start to the first byte of the fixed screen
//   door_process_bench stop [runs]            a stop key during a display: until its last byte
//
// With no arguments: throughput 1 10, latency 400, idle 1 30, idle 100 30, startup 20, stop 10.
// The links: a Unix socket (fd:3), a loopback TCP connection (telnet:3) and a
// pseudo-terminal; DOOR_BENCH_LINKS="socket,tcp" picks the throughput's, and
// DOOR_BENCH_LINK="tcp" the latency's (default socket), DOOR_BENCH_KEY_GAP_MS
// the pause before each of its keys (default 2). DOOR_BENCH_CHARSET="UTF-8" makes
// the caller a UTF-8 one; DOOR_BENCH_BOXES=1 puts box characters in every line.
// DOOR_BENCH_WRAPPER="strace -f -c -o FILE" counts the door's system calls
// during the throughput figures; DOOR_BENCH_FORTUINV names another build of the
// door to measure; DOOR_BENCH_CPUS="0,1" the processors of the latency figure's
// reader and door.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kAltF1[] = "\x1b[1;3P";
constexpr char kEndMark[] = "END-OF-THE-BIG-SCREEN";

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu % static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))), &set);
    sched_setaffinity(0, sizeof set, &set);
}

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string BigAnsiScreen(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 200);
    char buf[128];
    for (int line = 0; text.size() < bytes; ++line) {
        std::snprintf(buf, sizeof buf, "\x1b[1;%dmLine %07d \x1b[0;3%dm%s%s\r\n", 31 + line % 7,
                      line, line % 8, std::getenv("DOOR_BENCH_BOXES") ? "\xC9\xCD\xCD\xBB\xB3" : "",
                      "the quick brown fox jumps over the lazy dog, 0123456789");
        text += buf;
    }
    text += std::string(kEndMark) + "\r\n";
    return text;
}

// A scratch node with the caller and Alt-F1 showing BIG.ANS without paging.
struct Node {
    std::string dir;
    explicit Node(const std::string& tag) {
        char pattern[] = "/tmp/door-bench-XXXXXX";
        dir = std::string(mkdtemp(pattern)) + "/";
        std::string cmd = std::string("'") + TOOLS_DIR + "/make-sample-node' '" + dir +
                          "' --remote --time 600" +
                          " --sysop-key 1=#BIG.ANS --screen-length 0 >/dev/null 2>&1";
        if (!Run(cmd)) std::fprintf(stderr, "make-sample-node failed for %s\n", tag.c_str());
        fs::create_directories(dir + "PROG");
        // DOOR_BENCH_FORTUINV: another build of the door, for figures before and after.
        const char* program = std::getenv("DOOR_BENCH_FORTUINV");
        fs::copy_file(program ? program : FORTUINV_PATH, dir + "PROG/fortuinv",
                      fs::copy_options::overwrite_existing);
    }
    ~Node() {
        std::error_code ec;
        if (!std::getenv("DOOR_BENCH_KEEP")) fs::remove_all(dir, ec);
    }
};

enum class Link { Socket, Tcp, Pty };
const char* Name(Link l) {
    return l == Link::Socket ? "socket" : l == Link::Tcp ? "tcp" : "pty";
}

std::vector<Link> LinksNamed(const char* names) {
    std::vector<Link> links;
    std::string all = names;
    for (Link l : {Link::Socket, Link::Tcp, Link::Pty})
        if (all.find(Name(l)) != std::string::npos) links.push_back(l);
    return links;
}

// A loopback TCP connection, as a telnet BBS hands its caller over: the
// caller's end and the door's.
bool TcpPair(int* caller, int* door) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    *door = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = connect(*door, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    *caller = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    return ok && *caller >= 0;
}

void SetSize(int fd) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(fd, TIOCSWINSZ, &ws);
}

struct Door {
    pid_t pid = -1;
    bool wrapped = false;
    int local = -1, localSlave = -1;  // the sysop's terminal
    int caller = -1, callerSlave = -1;
    std::string fromCaller, fromLocal;
    // All bytes each side got; fromCaller and fromLocal keep only a tail, so that
    // looking for a mark after every read costs the same all through a display.
    std::size_t callerBytes = 0, localBytes = 0;

    Door(const Node& node, Link link, int cpu = -1, const std::string& wrapper = "")
        : wrapped(!wrapper.empty()) {
        char name[256];
        openpty(&local, &localSlave, name, nullptr, nullptr);
        SetSize(local);
        std::string localName = name;
        std::string com1;
        int doorSocket = -1;
        if (link == Link::Socket) {
            int pair[2];
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
            caller = pair[0];
            doorSocket = pair[1];
            com1 = "fd:3";
        } else if (link == Link::Tcp) {
            if (!TcpPair(&caller, &doorSocket)) std::perror("loopback connection");
            com1 = "telnet:3";
        } else {
            openpty(&caller, &callerSlave, name, nullptr, nullptr);
            com1 = name;
        }
        for (int fd : {local, localSlave, caller, callerSlave}) {
            if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (!v.starts_with("TAVO") && !v.starts_with("RA=")) env.emplace_back(v);
        }
        env.push_back("TAVO_LOCAL=" + localName);
        env.push_back("TAVO_COM1=" + com1);
        if (const char* charset = std::getenv("DOOR_BENCH_CHARSET"))
            env.push_back(std::string("TAVO_CALLER_CHARSET=") + charset);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = node.dir + "PROG/fortuinv";
        pid = fork();
        if (pid == 0) {
            setsid();
            if (cpu >= 0) Pin(cpu);
            if (chdir(node.dir.c_str()) != 0) _exit(121);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (doorSocket >= 0) dup2(doorSocket, 3);
            if (wrapper.empty()) {
                char* argv[] = {program.data(), nullptr};
                execve(program.c_str(), argv, envp.data());
            } else {
                std::string sh = wrapper + " '" + program + "'";
                char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), sh.data(),
                                nullptr};
                execve("/bin/sh", argv, envp.data());
            }
            _exit(122);
        }
        if (doorSocket >= 0) close(doorSocket);
    }
    ~Door() {
        if (pid > 0) {
            // The game is left at its menu ("4"), so that a wrapper (strace, perf)
            // sees the door end and writes its figures (valgrind takes a while);
            // then it is made to end.
            TypeCaller("4");
            auto t0 = Clock::now();
            bool ended = false;
            const double grace = wrapped ? 60 : 3;
            while (!(ended = waitpid(pid, nullptr, WNOHANG) != 0) && Since(t0) < grace) Collect(10);
            if (!ended) {
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        for (int fd : {local, localSlave, caller, callerSlave}) {
            if (fd >= 0) close(fd);
        }
    }

    // Reads both sides for up to `ms`; returns after the first reads.
    void Collect(int ms) {
        pollfd fds[2] = {{caller, POLLIN, 0}, {local, POLLIN, 0}};
        if (poll(fds, 2, ms) <= 0) return;
        static char buf[1 << 16];
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(caller, buf, sizeof buf);
            if (n > 0) {
                callerBytes += static_cast<std::size_t>(n);
                fromCaller.append(buf, static_cast<std::size_t>(n));
                if (fromCaller.size() > (1 << 16)) fromCaller.erase(0, fromCaller.size() - 4096);
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(local, buf, sizeof buf);
            if (n > 0) {
                localBytes += static_cast<std::size_t>(n);
                fromLocal.append(buf, static_cast<std::size_t>(n));
                if (fromLocal.size() > (1 << 16)) fromLocal.erase(0, fromLocal.size() - 4096);
            }
        }
    }
    bool WaitCaller(std::string_view text, double seconds = 30) {
        auto t0 = Clock::now();
        while (fromCaller.find(text) == std::string::npos) {
            if (Since(t0) > seconds) return false;
            Collect(50);
        }
        return true;
    }
    void TypeCaller(std::string_view s) {
        if (write(caller, s.data(), s.size()) < 0) std::perror("write");
    }
    void TypeLocal(std::string_view s) {
        if (write(local, s.data(), s.size()) < 0) std::perror("write");
    }
};

struct ProcFigures {
    double cpuSeconds = 0;
    long wakeUps = 0;
};

ProcFigures ReadProc(pid_t pid) {
    ProcFigures f;
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    long long runNs = 0;
    sched >> runNs;
    f.cpuSeconds = static_cast<double>(runNs) / 1e9;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            f.wakeUps += std::atol(line.c_str() + 24);
        if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            f.wakeUps += std::atol(line.c_str() + 27);
    }
    return f;
}

// `cat FILE` into the door's side of the same kind of link, read as the caller reads.
double CatSeconds(const std::string& file, std::size_t bytes, Link link) {
    int reader = -1, writer = -1;
    if (link == Link::Socket) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        reader = pair[0];
        writer = pair[1];
    } else if (link == Link::Tcp) {
        TcpPair(&reader, &writer);
    } else {
        openpty(&reader, &writer, nullptr, nullptr, nullptr);
        termios t{};
        tcgetattr(writer, &t);
        cfmakeraw(&t);
        tcsetattr(writer, TCSANOW, &t);
    }
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(writer, 1);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(writer);
    std::size_t got = 0;
    static char buf[1 << 16];
    while (got < bytes) {
        ssize_t n = read(reader, buf, sizeof buf);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    double s = Since(t0);
    waitpid(pid, nullptr, 0);
    close(reader);
    return s;
}

// The display, timed from the sysop's key to the last line at the caller.
void Throughput(const std::vector<int>& mibs) {
    for (int mib : mibs) {
        const char* names = std::getenv("DOOR_BENCH_LINKS");
        for (Link link : LinksNamed(names ? names : "socket,tcp,pty")) {
            Node node("throughput");
            std::string screen = BigAnsiScreen(static_cast<std::size_t>(mib) << 20);
            std::ofstream(node.dir + "BIG.ANS", std::ios::binary) << screen;
            // DOOR_BENCH_WRAPPER runs the door under another program ("strace -c -o FILE").
            const char* wrapper = std::getenv("DOOR_BENCH_WRAPPER");
            Door door(node, link, -1, wrapper ? wrapper : "");
            if (!door.WaitCaller("Begin spel")) {
                std::printf("the door did not start\n");
                return;
            }
            door.Collect(200);
            std::size_t before = door.callerBytes;
            std::size_t localBefore = door.localBytes;
            door.fromCaller.clear();
            int localUpdates = 0;
            double cpu0 = ReadProc(door.pid).cpuSeconds;
            auto t0 = Clock::now();
            door.TypeLocal(kAltF1);
            double lastLocal = 0;
            while (door.fromCaller.find(kEndMark) == std::string::npos && Since(t0) < 120) {
                std::size_t l = door.localBytes;
                door.Collect(100);
                if (door.localBytes != l) {
                    ++localUpdates;
                    lastLocal = Since(t0);
                }
            }
            double s = Since(t0);
            double cpu = ReadProc(door.pid).cpuSeconds - cpu0;
            std::size_t got = door.callerBytes - before;
            double cat = CatSeconds(node.dir + "BIG.ANS", screen.size(), link);
            // The door's processor time as well: on a busy machine the wall time
            // tells as much about the other programs as about the door.
            std::printf(
                "%2d MiB to a %-6s caller: %7.2f MB/s of the file (%.3f s, %zu bytes on the wire; "
                "the door busy %.3f s, "
                "%.1f MB per processor second)   cat into a %-6s: %8.1f MB/s   "
                "sysop's terminal: %d reads during it (%zu bytes, last at %.2f s)\n",
                mib, Name(link), static_cast<double>(screen.size()) / s / 1e6, s, got, cpu,
                cpu > 0 ? static_cast<double>(got) / cpu / 1e6 : 0.0, Name(link),
                static_cast<double>(screen.size()) / cat / 1e6, localUpdates,
                door.localBytes - localBefore, lastLocal);
        }
    }
}

// A stop key typed by the caller during a long display: how long until the last
// byte of it reaches him, and how many bytes come after the key (what the door's
// buffer and the kernel already held).
void StopKey(int runs) {
    std::vector<double> ms;
    std::vector<std::size_t> after;
    for (int r = 0; r < runs; ++r) {
        Node node("stop");
        std::ofstream(node.dir + "BIG.ANS", std::ios::binary)
            << BigAnsiScreen(std::size_t{10} << 20);
        Door door(node, Link::Socket);
        if (!door.WaitCaller("Begin spel")) return;
        door.Collect(200);
        std::size_t before = door.callerBytes;
        door.TypeLocal(kAltF1);
        while (door.callerBytes - before < (1u << 20)) door.Collect(100);
        std::size_t atKey = door.callerBytes;
        auto t0 = Clock::now();
        door.TypeCaller("s");
        auto last = t0;
        while (Since(last) < 0.2) {
            std::size_t n = door.callerBytes;
            door.Collect(5);
            if (door.callerBytes != n) last = Clock::now();
        }
        ms.push_back(std::chrono::duration<double, std::milli>(last - t0).count());
        after.push_back(door.callerBytes - atKey);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(after.begin(), after.end());
    if (!ms.empty())
        std::printf(
            "stop key during a display over a socket: %zu runs, the last byte after median %.2f ms "
            "(max %.2f ms), median %zu bytes after the key\n",
            ms.size(), ms[ms.size() / 2], ms.back(), after[after.size() / 2]);
}

// The caller's key to the first byte of the answer: "3" (the help text) and
// then any key (back to the menu), door and caller on different processors.
void Latency(int keys) {
    Node node("latency");
    // DOOR_BENCH_CPUS="READER,DOOR" picks the two processors (default 0,1).
    int readerCpu = 0, doorCpu = 1;
    if (const char* cpus = std::getenv("DOOR_BENCH_CPUS"))
        std::sscanf(cpus, "%d,%d", &readerCpu, &doorCpu);
    Pin(readerCpu);
    const char* linkName = std::getenv("DOOR_BENCH_LINK");
    std::vector<Link> named = LinksNamed(linkName ? linkName : "socket");
    const Link link = named.empty() ? Link::Socket : named.front();
    const char* gap = std::getenv("DOOR_BENCH_KEY_GAP_MS");
    const int gapUs = gap ? std::atoi(gap) * 1000 : 2000;
    Door door(node, link, doorCpu);
    if (!door.WaitCaller("Begin spel")) return;
    door.Collect(300);
    while (true) {
        std::size_t n = door.fromCaller.size();
        door.Collect(100);
        if (door.fromCaller.size() == n) break;
    }
    std::vector<double> us, usHelp, usBack, usWhole;
    static char buf[1 << 16];
    for (int i = 0; i < keys; ++i) {
        const char* key = i % 2 == 0 ? "3" : "x";
        usleep(static_cast<useconds_t>(gapUs));  // the door is idle in its wait when the key comes
        auto t0 = Clock::now();
        door.TypeCaller(key);
        ssize_t n = read(door.caller, buf, sizeof buf);
        if (n <= 0) break;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        (i % 2 == 0 ? usHelp : usBack).push_back(us.back());
        // The rest of the answer, and what the sysop's terminal was sent; the
        // whole answer is there at its last byte.
        auto last = Clock::now();
        pollfd p[2] = {{door.caller, POLLIN, 0}, {door.local, POLLIN, 0}};
        while (poll(p, 2, 30) > 0) {
            for (const pollfd& f : p) {
                if (!(f.revents & POLLIN)) continue;
                if (read(f.fd, buf, sizeof buf) <= 0) break;
                if (f.fd == door.caller) last = Clock::now();
            }
        }
        usWhole.push_back(std::chrono::duration<double, std::micro>(last - t0).count());
    }
    auto report = [](const char* what, std::vector<double>& v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        auto at = [&](double q) {
            return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
        };
        std::printf("caller's key to %s: %zu keys, p50 %.0f us, p99 %.0f us, max %.0f us\n", what,
                    v.size(), at(0.5), at(0.99), v.back());
    };
    std::printf("over a %s link, keys %d ms apart\n", Name(link), gapUs / 1000);
    report("the first answer byte, all", us);
    report("the first answer byte, \"3\" (help)", usHelp);
    report("the first answer byte, a key back to the menu", usBack);
    report("the last byte of the whole answer", usWhole);
}

void Idle(int doors, int seconds) {
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<Door>> running;
    for (int i = 0; i < doors; ++i) {
        nodes.push_back(std::make_unique<Node>("idle"));
        running.push_back(std::make_unique<Door>(*nodes.back(), Link::Socket));
    }
    for (auto& d : running) d->WaitCaller("Begin spel");
    // Settled at the menu; the sysop's terminal and the caller are read throughout.
    auto settle = Clock::now();
    while (Since(settle) < 1)
        for (auto& d : running) d->Collect(1);
    std::vector<ProcFigures> before;
    for (auto& d : running) before.push_back(ReadProc(d->pid));
    auto t0 = Clock::now();
    while (Since(t0) < seconds) {
        std::vector<pollfd> fds;
        for (auto& d : running) {
            fds.push_back({d->caller, POLLIN, 0});
            fds.push_back({d->local, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 200) > 0)
            for (auto& d : running) d->Collect(0);
    }
    double wall = Since(t0);
    double cpu = 0;
    long wakes = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
        ProcFigures after = ReadProc(running[i]->pid);
        cpu += after.cpuSeconds - before[i].cpuSeconds;
        wakes += after.wakeUps - before[i].wakeUps;
    }
    std::printf(
        "%3d door(s) idle at the menu for %.0f s: %.2f wake-ups/s per door, processor %.4f %% of "
        "one core per door, "
        "%.3f %% in all\n",
        doors, wall, static_cast<double>(wakes) / wall / doors, 100.0 * cpu / wall / doors,
        100.0 * cpu / wall);
}

void Startup(int runs, const std::string& wrapper = "") {
    std::vector<double> ms;
    Node node("startup");
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        Door door(node, Link::Socket, -1, wrapper);
        pollfd p{door.caller, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf(
            "start to the first byte of the fixed screen: %zu runs, median %.2f ms, min %.2f ms\n",
            ms.size(), ms[ms.size() / 2], ms.front());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    std::string what = argc > 1 ? argv[1] : "all";
    auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    if (what == "throughput") {
        std::vector<int> mibs;
        for (int i = 2; i < argc; ++i) mibs.push_back(std::atoi(argv[i]));
        if (mibs.empty()) mibs = {1, 10};
        Throughput(mibs);
    } else if (what == "latency") {
        Latency(arg(2, 400));
    } else if (what == "idle") {
        Idle(arg(2, 1), arg(3, 30));
    } else if (what == "startup") {
        Startup(arg(2, 20));
    } else if (what == "stop") {
        StopKey(arg(2, 10));
    } else {
        Throughput({1, 10});
        Latency(400);
        Idle(1, 30);
        Idle(100, 30);
        Startup(20);
        StopKey(10);
    }
}
