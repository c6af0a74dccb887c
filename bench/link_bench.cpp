// Figures for the caller's link over a pseudo-terminal, printed (not a timed test):
//
//   1. processor time the door uses waiting at a key prompt (GetKey) for a while;
//   2. time from a caller's key byte arriving to the door's answer leaving,
//      answered through the console device as the game answers (std::cout), and
//      straight through FossilSendByte.
//
// Usage: link_bench [idle seconds, default 30] [keys, default 2000]
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_device.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "platform/link/link.h"
#include "records/session.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void StartDoor(const std::string& slavePath) {
    setenv("TAVO_LOCAL", "none", 1);
    setenv("TAVO_COM1", slavePath.c_str(), 1);
    session.doorActive = true;
    session.localMode = false;
    Set(session.exitInfo, exitinfo::timeLimit, 1000);
    Set(session.exitInfo, exitinfo::statusLinePage, 10);
    SetComPort(0);
    FossilInit();
}

void IdleFigure(int master, int seconds) {
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        if (write(master, "k", 1) != 1) std::perror("write");
    });
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    std::uint8_t key = GetKey();
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = CpuSeconds() - cpu0;
    caller.join();
    std::printf(
        "idle at a key prompt: %.1f s wall, %.4f s processor = %.3f %% of one core (key %c)\n",
        wall, cpu, 100.0 * cpu / wall, key);
}

struct Latencies {
    std::vector<double> ms;
};

// The caller types one key at a time, with a pause so that the door is idle in
// its wait when the key comes, and times the answer.
void CallerTypes(int master, int keys, std::atomic<bool>& done, Latencies& out) {
    for (int i = 0; i < keys; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 3000));
        char key = static_cast<char>('a' + i % 26);
        auto t0 = Clock::now();
        if (write(master, &key, 1) != 1) break;
        char answer = 0;
        if (read(master, &answer, 1) != 1) break;
        out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (answer != key) std::fprintf(stderr, "answer %d for key %d\n", answer, key);
    }
    done = true;
    char stop = 'q';
    if (write(master, &stop, 1) != 1) std::perror("write");
}

void Report(const char* what, Latencies& l) {
    std::sort(l.ms.begin(), l.ms.end());
    auto at = [&](double q) {
        return l.ms[static_cast<std::size_t>(q * static_cast<double>(l.ms.size() - 1))];
    };
    std::printf("%s: %zu keys, p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", what,
                l.ms.size(), at(0.50), at(0.90), at(0.99), l.ms.back());
}

void LatencyFigure(int master, int keys, bool throughConsole) {
    std::atomic<bool> done{false};
    Latencies l;
    std::thread caller(CallerTypes, master, keys, std::ref(done), std::ref(l));
    for (;;) {
        std::uint8_t key = GetKey();
        if (done && key == 'q') break;
        if (throughConsole) {
            std::cout << static_cast<char>(key) << std::flush;  // a chunk, then the device polls
        } else {
            FossilSendByte(key);
            PollInput();  // what the console device does after every chunk
        }
    }
    caller.join();
    Report(throughConsole ? "key to answer, through std::cout and the console device"
                          : "key to answer, FossilSendByte then one poll",
           l);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    int keys = argc > 2 ? std::atoi(argv[2]) : 2000;
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    StartDoor(name);
    if (!platform::LinkIsOpen()) return 1;

    if (seconds > 0) IdleFigure(master, seconds);
    LatencyFigure(master, keys, false);
    InstallConsoleDevice();
    LatencyFigure(master, keys, true);
    RestoreStandardStreams();
    FossilDeinit();
    std::fflush(stdout);
    std::_Exit(0);
}
