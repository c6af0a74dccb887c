/*
 * Runs the watcher program as a child on a pseudo-terminal and lets a test type to it, resize its
 * terminal and wait for what it shows. The constructor forks and executes it; every wait goes
 * through WaitUntil, which drains the door, reads the terminal with Collect and checks for the
 * child's end with Reap. Collect puts the same bytes into both `output` and `screen`. Nothing runs
 * in the background, so these change only while a wait is running, apart from Resize, which
 * replaces the screen.
 */
#include "support/watcher_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace doorproc {
namespace {

// The steady clock keeps deadlines right when the system time is changed.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A failure is reported to the test and leaves pid at or below 0, so Reap and the destructor have
// no child to deal with.
WatcherProcess::WatcherProcess(const WatcherOptions& options) : screen(80, 25, options.utf8Screen) {
    int slave = -1;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal for the watcher";
        return;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    utf8Screen = options.utf8Screen;
    int keys[2] = {-1, -1};
    if (!options.stdinTerminal && ::pipe2(keys, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the watcher's keys";
        return;
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry = *e;
        // Settings of the test run must not reach the watcher. The entries from options.env are
        // added after this filter, so they may set these same names.
        if (!entry.starts_with("TAVO") && !entry.starts_with("LANG=") &&
            !entry.starts_with("LC_")) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    // The pointers lead into the strings of env, so env must be complete by now: a later push_back
    // could move them. The same holds for args and argv, and execve needs both lists to end in a
    // null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.program.empty() ? ToolPath("fortuinv-watch") : options.program;
    std::vector<std::string> args = options.args;
    std::vector<char*> argv = {program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid = ::fork();
    // Only a session leader can take a controlling terminal, so setsid comes first. With one, the
    // watcher gets SIGWINCH on a resize and a hangup when the master closes. dup2 clears
    // close-on-exec on the copy, so the pipe's read end survives as standard input.
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(options.stdinTerminal ? slave : keys[0], 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        if (options.uid != static_cast<uid_t>(-1)) {
            // The group goes first, since after setuid the process may no longer change it. Exit
            // code 123 means this step failed, 122 that the program could not be executed.
            if (::setgid(options.uid) != 0 || ::setuid(options.uid) != 0) ::_exit(123);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(122);
    }
    ::close(slave);
    // The parent keeps only its own ends. Without a pipe keysPipe becomes -1, which makes Type
    // write to the master.
    if (keys[0] >= 0) ::close(keys[0]);
    keysPipe = keys[1];
    if (pid < 0) ADD_FAILURE() << "fork failed";
}

WatcherProcess::~WatcherProcess() {
    if (pid > 0 && !exited) {
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting after the kill leaves no zombie behind; a signal that interrupts the wait only
        // repeats it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master >= 0) ::close(master);
    if (keysPipe >= 0) ::close(keysPipe);
}

void WatcherProcess::Type(std::string_view bytes) {
    int fd = keysPipe >= 0 ? keysPipe : master;
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ADD_FAILURE() << "cannot type to the watcher: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(w);
    }
}

void WatcherProcess::Collect(int timeoutMs) {
    // Sleeping for the time poll would have taken keeps WaitUntil from spinning once the terminal
    // is closed. The EIO case below does the same, as poll then returns at once.
    if (master < 0) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
    }
    struct pollfd p {
        master, POLLIN, 0
    };
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buf[8192];
    ssize_t got = ::read(master, buf, sizeof buf);
    if (got > 0) {
        output.append(buf, static_cast<std::size_t>(got));
        screen.Feed(std::string_view(buf, static_cast<std::size_t>(got)));
    } else if (got < 0 && errno == EIO) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);  // the watcher has closed its side
    }
}

void WatcherProcess::Reap() {
    if (pid <= 0 || exited) return;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return;
    exited = true;
    // Death by a signal is told as a shell does it: SIGKILL (9) gives 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WatcherProcess::WaitUntil(const std::function<bool()>& done, DoorProcess* door,
                               int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    for (;;) {
        // The condition is tested before the clock, so it gets one check even with a timeout of 0.
        if (done()) return true;
        long long left = end - NowMs();
        if (left <= 0) return false;
        if (door) door->Pump(5);
        // Short slices of at most 20 ms bring the door its turn again soon, so it does not block
        // on unread output.
        Collect(static_cast<int>(left < 20 ? left : 20));
        Reap();
        if (exited) {
            // Output may still be in the terminal when the child has gone, so one more read comes
            // before the final answer.
            Collect(0);
            return done();
        }
    }
}

bool WatcherProcess::WaitForScreen(std::string_view text, DoorProcess* door, int timeoutMs) {
    // Text() puts each row on its own line, so the text must lie within one row.
    bool ok =
        WaitUntil([&] { return screen.Text().find(text) != std::string::npos; }, door, timeoutMs);
    if (!ok)
        ADD_FAILURE() << "no \"" << text << "\" on the watcher's screen; it shows:\n"
                      << screen.Text();
    return ok;
}

bool WatcherProcess::WaitForOutput(std::string_view text, DoorProcess* door, int timeoutMs) {
    // Searches the raw bytes since the start, escape sequences included, so text from before this
    // call counts too.
    bool ok = WaitUntil([&] { return output.find(text) != std::string::npos; }, door, timeoutMs);
    if (!ok)
        ADD_FAILURE() << "no \"" << text << "\" from the watcher; its screen:\n" << screen.Text();
    return ok;
}

void WatcherProcess::Pump(int ms, DoorProcess* door) {
    // With a condition that never holds, this runs for the full time unless the watcher ends
    // first.
    WaitUntil([] { return false; }, door, ms);
}

bool WatcherProcess::WaitExit(DoorProcess* door, int timeoutMs) {
    bool ok = WaitUntil([&] { return exited; }, door, timeoutMs);
    if (!ok) ADD_FAILURE() << "the watcher did not end; its screen:\n" << screen.Text();
    return ok;
}

void WatcherProcess::Resize(int cols, int rows) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (master >= 0) ::ioctl(master, TIOCSWINSZ, &size);
    // The new screen starts blank, so later checks see only what the watcher draws after the
    // resize; `output` is kept.
    screen = VtScreen(cols, rows, utf8Screen);
}

void WatcherProcess::CloseTerminal() {
    if (master >= 0) ::close(master);
    // The -1 keeps the destructor from closing the descriptor twice and tells Collect and Resize
    // that the terminal is gone.
    master = -1;
}

std::string ListNodes(const std::string& dir, bool withStandardError) {
    // popen captures standard output alone, so standard error has to be merged in by the shell.
    std::string command = "'" + ToolPath("fortuinv-watch") + "' --list '" + dir + "'" +
                          (withStandardError ? " 2>&1" : "");
    std::string listing;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) listing.append(buf, n);
        ::pclose(p);
    }
    return listing;
}

int BoundUnixSocket(const std::string& path, int listenBacklog) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // With a backlog of 0 the socket file exists but nobody listens, so a connection to it is
    // refused.
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                    (listenBacklog > 0 && ::listen(fd, listenBacklog) != 0))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

DoorOptions Headless(const ScratchNode& node) {
    DoorOptions o = node.Options(CallerLink::Socket);
    o.sysopTerminal = false;
    return o;
}

WatcherOptions WatchNode(const ScratchNode& node, const std::string& locale) {
    WatcherOptions o;
    o.args = {node.nodeDir};
    // LC_ALL outranks LANG and the other LC_ variables, so it alone settles the locale.
    o.env = {{"LC_ALL", locale}};
    return o;
}

}  // namespace doorproc
