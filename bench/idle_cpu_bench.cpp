// Processor time the door uses while it waits: in a timed wait (the card
// round's pauses) and at a key prompt with the status line live. The goal is
// below 0.5 % of one core.
//
//   idle_cpu_bench [seconds]     (30 by default, at most 65)
//
// The sysop's terminal is a pseudo-terminal drained by a second thread, and the
// caller is a socket whose other end types one key when the prompt has waited
// long enough. Only the door's own thread is measured.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/fossil.h"
#include "console/key_input.h"
#include "console/timed_wait.h"
#include "platform/terminal/terminal.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "supervision/status_line.h"

namespace {

double ThreadCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figure {
    double wall;
    double cpu;
};

template <class F>
Figure Measure(F&& wait) {
    double wall0 = WallSeconds();
    double cpu0 = ThreadCpuSeconds();
    wait();
    return {WallSeconds() - wall0, ThreadCpuSeconds() - cpu0};
}

void Report(const char* what, Figure f) {
    std::printf("%-44s wall %6.2f s  cpu %7.4f s  %6.3f %% of one core\n", what, f.wall, f.cpu,
                100.0 * f.cpu / f.wall);
}

// The sysop's terminal: a pseudo-terminal whose other side is read and dropped.
std::atomic<bool> stopDrain{false};
bool OpenSysopTerminal(std::thread& drain) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* slave = ptsname(master);
    if (!slave) return false;
    setenv("TAVO_LOCAL", slave, 1);
    drain = std::thread([master] {
        char buf[4096];
        while (!stopDrain && read(master, buf, sizeof buf) > 0) {
        }
    });
    platform::TerminalOpen();
    return platform::TerminalPresent();
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (seconds < 1 || seconds > 65) seconds = 30;  // one WaitMilliseconds call

    std::thread drain;
    bool terminal = OpenSysopTerminal(drain);
    if (!terminal) {
        setenv("TAVO_LOCAL", "none", 1);
        platform::TerminalOpen();
    }

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        std::perror("socketpair");
        return 1;
    }
    setenv("TAVO_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);

    session.localMode = false;
    Set(session.exitInfo, exitinfo::baudRate, 38400);
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    Set(session.exitInfo, exitinfo::timeLimit, 600);
    Set(session.configRa, configra::statusBackground, 7);
    session.timeWarningHook = WarnTimeLeft;
    session.idleWarningHook = WarnInactivity;
    SetComPort(0);
    if (!FossilInit()) return 1;
    session.doorActive = true;
    WatchSession();
    ShowStatusPage(11);

    std::printf("sysop terminal: %s; caller: socket link; %d s per figure\n",
                terminal ? "pseudo-terminal" : "headless", seconds);

    const auto ms = static_cast<std::uint16_t>(seconds * 1000);
    Figure timed = Measure([ms] { WaitMilliseconds(ms); });
    Report(("timed wait, WaitMilliseconds(" + std::to_string(ms) + ")").c_str(), timed);

    int writer = sv[1];
    std::thread caller([writer, seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        (void)!write(writer, "x", 1);
    });
    Figure prompt = Measure([] { GetKey(); });
    caller.join();
    Report("key prompt, status page 1 live", prompt);

    ShowStatusPage(4);
    std::thread caller4([writer, seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        (void)!write(writer, "y", 1);
    });
    Figure clock = Measure([] { GetKey(); });
    caller4.join();
    Report("key prompt, status page 4 (clock) live", clock);

    std::fflush(stdout);
    platform::TerminalRestore();
    stopDrain = true;
    if (drain.joinable()) drain.detach();
    std::_Exit(0);
}
