// Figures for the watch socket, printed (not a timed test): the caller's
// key-to-answer latency of the real door, headless with its caller on a socket,
//
//   1. with no watcher;
//   2. with a watcher that reads everything it is sent;
//   3. with a watcher that attaches and then never reads again;
//   4. with six watchers of the door's own user flooding it with key frames,
//
// and whether the caller's bytes are the same in all three. Then the wake-ups
// and processor time of the door idle at the menu: with its watch socket open
// and nobody attached, with the socket off, and with a reading watcher attached. The caller opens
// the help (key 3, answered by "Druk op een toets") and closes it again (a key,
// answered by the menu), so that every answer redraws part of the screen and
// the watchers have something to be sent.
//
// Usage: watch_bench [help round trips per case, default 300] [idle seconds, default 5]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch_protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string BuildDir() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

struct Door {
    pid_t pid = -1;
    int caller = -1;
    std::string received;
};

// `watch`: TAVO_WATCH for the door, or null for the default (the socket in the node).
Door StartDoor(const std::string& node, const char* watch = nullptr) {
    Door d;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return d;
    d.caller = pair[0];
    std::string door = BuildDir() + "/fortuinv";
    d.pid = fork();
    if (d.pid == 0) {
        if (chdir(node.c_str()) != 0) _exit(121);
        dup2(pair[1], 3);
        setenv("TAVO_LOCAL", "none", 1);
        setenv("TAVO_COM1", "fd:3", 1);
        if (watch) {
            setenv("TAVO_WATCH", watch, 1);
        } else {
            unsetenv("TAVO_WATCH");
        }
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
        _exit(122);
    }
    close(pair[1]);
    return d;
}

// Reads the caller's side until the text has come after `from`; false after 10 s.
bool AwaitCaller(Door& d, const std::string& text, std::size_t from) {
    auto end = Clock::now() + std::chrono::seconds(10);
    while (d.received.find(text, from) == std::string::npos) {
        if (Clock::now() > end) return false;
        struct pollfd p {
            d.caller, POLLIN, 0
        };
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(d.caller, buf, sizeof buf);
        if (n <= 0) return false;
        d.received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

int Attach(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, so that a watcher that never reads is full soon.
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    std::string attach;
    platform::watch::AppendFrame(attach, platform::watch::Type::Attach,
                                 platform::watch::EncodeAttach(false, {80, 25}));
    if (write(fd, attach.data(), attach.size()) != static_cast<ssize_t>(attach.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Figures {
    std::vector<double> ms;
    double cpuSeconds = 0;  // the door's, over the whole run
    std::string callerBytes;
    std::size_t watcherBytes = 0;
};

void Report(const char* what, Figures& f) {
    if (f.ms.empty()) {
        std::printf("%s: no answers\n", what);
        return;
    }
    std::sort(f.ms.begin(), f.ms.end());
    auto at = [&](double q) {
        return f.ms[static_cast<std::size_t>(q * static_cast<double>(f.ms.size() - 1))];
    };
    std::printf(
        "%-44s %4zu answers  p50 %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms  (watcher got "
        "%zu bytes)\n",
        what, f.ms.size(), at(0.50), at(0.90), at(0.99), f.ms.back(), f.watcherBytes);
}

struct ProcFigures {
    double cpuSeconds = 0;
    long wakeUps = 0;
};

ProcFigures ReadProc(pid_t pid) {
    ProcFigures f;
    std::string dir = "/proc/" + std::to_string(pid) + "/";
    if (std::FILE* sched = std::fopen((dir + "schedstat").c_str(), "r")) {
        long long runNs = 0;
        if (std::fscanf(sched, "%lld", &runNs) == 1)
            f.cpuSeconds = static_cast<double>(runNs) / 1e9;
        std::fclose(sched);
    }
    if (std::FILE* status = std::fopen((dir + "status").c_str(), "r")) {
        char line[256];
        long n = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) f.wakeUps += n;
            if (std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) f.wakeUps += n;
        }
        std::fclose(status);
    }
    return f;
}

enum class Watching { None, Reading, NeverReading, Flooding };

Figures Run(const std::string& node, Watching watching, int rounds) {
    Figures f;
    Door d = StartDoor(node);
    if (d.pid < 0 || !AwaitCaller(d, "Begin spel", 0)) {
        std::fprintf(stderr, "the door did not start\n");
        return f;
    }
    int watcher = -1;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> watcherBytes{0};
    std::thread reader;
    std::vector<std::thread> flooders;
    if (watching == Watching::Flooding) {
        for (int i = 0; i < 6; ++i) {
            flooders.emplace_back([&] {
                int fd = Attach(node + "/fortuinv.watch");
                if (fd < 0) return;
                std::thread sink([fd] {
                    char buf[8192];
                    while (read(fd, buf, sizeof buf) > 0) {
                    }
                });
                std::string flood;
                while (flood.size() < 60000)
                    platform::watch::AppendFrame(flood, platform::watch::Type::Keys,
                                                 std::string(1000, 'x'));
                while (!stop && send(fd, flood.data(), flood.size(), MSG_NOSIGNAL) > 0) {
                }
                shutdown(fd, SHUT_RDWR);
                sink.join();
                close(fd);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (watching == Watching::Reading || watching == Watching::NeverReading) {
        watcher = Attach(node + "/fortuinv.watch");
        if (watcher < 0) std::fprintf(stderr, "cannot attach a watcher\n");
        if (watching == Watching::Reading && watcher >= 0) {
            reader = std::thread([&] {
                char buf[8192];
                while (!stop) {
                    struct pollfd p {
                        watcher, POLLIN, 0
                    };
                    if (poll(&p, 1, 50) <= 0) continue;
                    ssize_t n = read(watcher, buf, sizeof buf);
                    if (n <= 0) break;
                    watcherBytes += static_cast<std::size_t>(n);
                }
            });
        }
    }
    std::size_t start = d.received.size();
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 7919) % 2000));
        for (const char* step : {"3", " "}) {
            const char* answer = *step == '3' ? "Druk op een toets" : "Begin spel";
            std::size_t from = d.received.size();
            auto t0 = Clock::now();
            if (write(d.caller, step, 1) != 1 || !AwaitCaller(d, answer, from)) {
                std::fprintf(stderr, "no answer in round %d\n", i);
                i = rounds;
                break;
            }
            f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    f.callerBytes = d.received.substr(start);
    ProcFigures cpu = ReadProc(d.pid);
    f.cpuSeconds = cpu.cpuSeconds;
    stop = true;
    for (std::thread& t : flooders) t.join();
    if (write(d.caller, "4", 1) != 1) std::perror("write");
    int status = 0;
    waitpid(d.pid, &status, 0);
    stop = true;
    if (reader.joinable()) reader.join();
    f.watcherBytes = watcherBytes;
    if (watcher >= 0) close(watcher);
    close(d.caller);
    return f;
}

// The door idle at the menu for `seconds`: its wake-ups and processor time.
void Idle(const std::string& node, const char* what, const char* watch, bool attach, int seconds) {
    Door d = StartDoor(node, watch);
    if (d.pid < 0 || !AwaitCaller(d, "Begin spel", 0)) {
        std::fprintf(stderr, "the door did not start\n");
        return;
    }
    int watcher = attach ? Attach(node + "/fortuinv.watch") : -1;
    std::size_t watcherBytes = 0;
    auto drain = [&](int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            struct pollfd p[2] = {{d.caller, POLLIN, 0}, {watcher, POLLIN, 0}};
            if (poll(p, watcher >= 0 ? 2 : 1, 100) <= 0) continue;
            char buf[8192];
            if (p[0].revents & POLLIN) {
                ssize_t n = read(d.caller, buf, sizeof buf);
                if (n > 0) d.received.append(buf, static_cast<std::size_t>(n));
            }
            if (watcher >= 0 && (p[1].revents & POLLIN)) {
                ssize_t n = read(watcher, buf, sizeof buf);
                if (n > 0) watcherBytes += static_cast<std::size_t>(n);
            }
        }
    };
    drain(500);  // settled at the menu, the watcher's first screen taken
    ProcFigures before = ReadProc(d.pid);
    auto t0 = Clock::now();
    std::size_t bytesBefore = watcherBytes;
    drain(seconds * 1000);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    ProcFigures after = ReadProc(d.pid);
    std::printf(
        "idle at the menu, %-34s %5.1f s  %6.2f wake-ups/s  processor %.4f %% of a core  "
        "(watcher got %zu bytes)\n",
        what, wall, static_cast<double>(after.wakeUps - before.wakeUps) / wall,
        100.0 * (after.cpuSeconds - before.cpuSeconds) / wall, watcherBytes - bytesBefore);
    if (write(d.caller, "4", 1) != 1) std::perror("write");
    int status = 0;
    waitpid(d.pid, &status, 0);
    if (watcher >= 0) close(watcher);
    close(d.caller);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string node = fs::temp_directory_path() / ("watch-bench-" + std::to_string(getpid()));
    std::string make = BuildDir() + "/make-sample-node '" + node + "' --remote >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "make-sample-node failed\n");
        return 1;
    }
    Figures none = Run(node, Watching::None, rounds);
    Figures reading = Run(node, Watching::Reading, rounds);
    Figures stalled = Run(node, Watching::NeverReading, rounds);
    Figures flooded = Run(node, Watching::Flooding, rounds);
    Report("key to answer, no watcher", none);
    Report("key to answer, a watcher that reads", reading);
    Report("key to answer, a watcher that never reads", stalled);
    Report("key to answer, six watchers flooding keys", flooded);
    std::printf("door's processor time over the flooded run: %.2f s\n", flooded.cpuSeconds);
    // The clock on the status line is not the caller's; the caller's bytes are
    // the same screens in the same order whoever watches.
    bool same = none.callerBytes == reading.callerBytes && none.callerBytes == stalled.callerBytes;
    std::printf("caller's bytes identical in all three: %s (%zu bytes each)\n", same ? "yes" : "NO",
                none.callerBytes.size());
    Idle(node, "watch socket off", "off", false, idleSeconds);
    Idle(node, "watch socket open, no watcher", nullptr, false, idleSeconds);
    Idle(node, "a reading watcher attached", nullptr, true, idleSeconds);
    fs::remove_all(node);
    return same ? 0 : 1;
}
