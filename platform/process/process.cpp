#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/files/files.h"
#include "platform/process/env.h"
#include "platform/process/signals.h"
#include "platform/terminal/terminal.h"
#include "platform/watch/watch_socket.h"

namespace platform {

namespace {

// The process groups of the programs run so far that still had members when the
// program returned (a script's background child): ended with the door.
constexpr int kMaxGroups = 32;
volatile pid_t childGroups[kMaxGroups];
volatile sig_atomic_t groupCount = 0;

bool GroupHasMembers(pid_t pgid) {
    return ::kill(-pgid, 0) == 0 || errno == EPERM;
}

void RememberGroup(pid_t pgid) {
    // Groups that have emptied since are dropped first; their number may be reused.
    int kept = 0;
    for (int i = 0; i < groupCount; ++i)
        if (GroupHasMembers(childGroups[i])) childGroups[kept++] = childGroups[i];
    groupCount = kept;
    if (!GroupHasMembers(pgid)) return;
    if (groupCount == kMaxGroups) {
        ::kill(-childGroups[0], SIGKILL);  // the oldest makes room
        for (int i = 1; i < kMaxGroups; ++i) childGroups[i - 1] = childGroups[i];
        groupCount = kMaxGroups - 1;
    }
    childGroups[groupCount] = pgid;
    groupCount = groupCount + 1;
}

bool IsArgBlank(char ch) {
    return ch == ' ' || ch == '\t';
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A name with a directory or a drive in it is a path; anything else is looked up on PATH.
bool IsBareName(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return false;
    if (name.find('\\') != std::string_view::npos) return false;
    return !(name.size() >= 2 && name[1] == ':');
}

// Descriptors below this are all the door can have open; taken before the fork,
// for kernels without close_range.
unsigned OpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 16;
    return limit.rlim_cur > (1u << 20) ? (1u << 20) : static_cast<unsigned>(limit.rlim_cur);
}

void CloseRange(unsigned first, unsigned last, unsigned fdLimit) {
    if (::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < fdLimit; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up except the two given (-1 for none).
void CloseAllExcept(int a, int b, unsigned fdLimit) {
    int keep[2] = {a < b ? a : b, a < b ? b : a};
    unsigned from = 3;
    for (int k : keep) {
        if (k < static_cast<int>(from)) continue;
        if (k > static_cast<int>(from)) CloseRange(from, static_cast<unsigned>(k - 1), fdLimit);
        from = static_cast<unsigned>(k) + 1;
    }
    CloseRange(from, ~0u, fdLimit);
}

// Whether the program gets a session of its own: on the relay, and wherever
// the door's controlling terminal is not the terminal it runs on. That
// terminal may be the caller's (a BBS that runs the door on the caller's
// pseudo-terminal), and the program must not reach it as /dev/tty.
bool OwnSession(bool foreground, bool relayed) {
    return relayed || !foreground;
}

// Only system calls from here to exec: the child of a fork.
// `relayed`: termName is the door's pseudo-terminal for the watcher, to become
// the program's controlling terminal in a session of its own.
[[noreturn]] void StartChild(const char* path, char* const argv[], const char* termName, int termFd,
                             int keepFd, int errorPipe, unsigned fdLimit, bool foreground,
                             bool relayed) {
    // A group of its own, so that what it leaves running can be ended with the
    // door; on the door's own terminal that group has the keyboard while it runs.
    if (OwnSession(foreground, relayed)) {
        ::setsid();
    } else {
        ::setpgid(0, 0);
    }
    if (foreground && termFd >= 0) {
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(termFd, ::getpid());
    }
    // Handlers go by themselves at exec; what the door ignores would stay ignored.
    const int resetSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGCHLD,
                                SIGXFSZ, SIGTTOU, SIGTSTP, SIGCONT};
    for (int sig : resetSignals) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The error pipe (close-on-exec) must keep clear of the standard numbers and the sweep.
    int pipeFd = errorPipe;
    if (pipeFd <= 2) pipeFd = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, 3);

    int stdFd = -1;
    if (relayed) {
        stdFd = ::open(termName, O_RDWR);
        if (stdFd >= 0) ::ioctl(stdFd, TIOCSCTTY, 0);
    } else if (termName[0] != '\0') {
        stdFd = ::open(termName, O_RDWR | O_NOCTTY);
    }
    if (stdFd < 0 && termFd >= 0) stdFd = ::dup(termFd);
    if (stdFd < 0) stdFd = ::open("/dev/null", O_RDWR);
    // A link inherited as 0, 1 or 2 keeps its number; the terminal takes the others.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd != keepFd && stdFd >= 0 && stdFd != fd) ::dup2(stdFd, fd);
    }
    if (keepFd >= 0) {
        int flags = ::fcntl(keepFd, F_GETFD);
        if (flags >= 0) ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    CloseAllExcept(keepFd, pipeFd, fdLimit);

    ::execv(path, argv);
    int err = errno;
    ssize_t ignored = ::write(pipeFd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

void SleepMs(long ms) {
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
    };
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The door has been told to end: the program and its group go first, asked
// nicely, then not.
void StopChild(pid_t pid) {
    ::kill(-pid, SIGTERM);
    ::kill(-pid, SIGCONT);  // a stopped program must see it
    for (int i = 0; i < 40; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        SleepMs(50);
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// -1 when the door was told to end meanwhile and stopped the program.
int WaitForChild(pid_t pid) {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WUNTRACED);
        if (r == pid && WIFSTOPPED(status)) {
            // Stopped from its terminal (Ctrl-Z): the door is no job-control shell
            // that could take it up again later, so it goes on at once.
            if (WSTOPSIG(status) == SIGTSTP) ::kill(-pid, SIGCONT);
            continue;
        }
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (r < 0 && errno != EINTR) return -1;
        if (StopSignalPending()) {
            StopChild(pid);
            return -1;
        }
    }
}

// The pseudo-terminal a headless door's program runs on, relayed to the watcher:
// its master side (non-blocking), or -1.
int OpenRelayTerminal(std::string& slaveName) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0) return -1;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return -1;
    }
    int cols = 0, rows = 0;
    WatchProgramSize(cols, rows);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master, TIOCSWINSZ, &size);
    slaveName = name;
    return master;
}

// The program on the relay: true once it has ended (its status kept), or once
// the door was told to end and stopped it (status -1).
bool RelayedChildEnded(pid_t pid, int& status) {
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG | WUNTRACED);
        if (r == pid && WIFSTOPPED(st)) {
            if (WSTOPSIG(st) == SIGTSTP || WSTOPSIG(st) == SIGTTIN || WSTOPSIG(st) == SIGTTOU)
                ::kill(-pid, SIGCONT);
            continue;
        }
        if (r == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            status = -1;
            return true;
        }
        break;
    }
    if (StopSignalPending()) {
        StopChild(pid);
        status = -1;
        return true;
    }
    return false;
}

// The door's own process group takes the keyboard of its terminal back.
void TakeForeground(int termFd) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(termFd, ::getpgrp());
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view params) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < params.size()) {
        while (i < params.size() && IsArgBlank(params[i])) ++i;
        std::size_t start = i;
        while (i < params.size() && !IsArgBlank(params[i])) ++i;
        if (i > start) args.emplace_back(params.substr(start, i - start));
    }
    return args;
}

std::string FindProgram(std::string_view name) {
    if (name.empty()) return {};
    if (!IsBareName(name)) {
        std::string path = ResolvePath(name);
        return IsExecutableFile(path) ? path : std::string();
    }
    std::string searchPath = GetEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = searchPath.find(':', start);
        // A view: "." assigned over a copied part of PATH is an overlapping copy
        // to GCC 12 at -O3 (-Wrestrict).
        std::string_view dir =
            std::string_view(searchPath)
                .substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        std::string candidate = std::string(dir) + "/" + std::string(name);
        if (IsExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

int InheritedLinkFd(int comNumber) {
    auto value = GetEnv("TAVO_COM" + std::to_string(comNumber));
    if (!value) return -1;
    std::string_view v = *value;
    if (v.starts_with("fd:")) {
        v.remove_prefix(3);
    } else if (v.starts_with("telnet:")) {
        v.remove_prefix(7);
    } else {
        return -1;
    }
    if (v.empty() || v.size() > 6) return -1;
    int fd = 0;
    for (char ch : v) {
        if (ch < '0' || ch > '9') return -1;
        fd = fd * 10 + (ch - '0');
    }
    return fd;
}

int RunProgram(std::string_view program, const std::vector<std::string>& args, int keepFd) {
    std::string path = FindProgram(program);
    if (path.empty()) return -1;

    std::vector<std::string> argStore;
    argStore.emplace_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The terminal is looked up while the door still has it: suspended, it is not the door's.
    int termFd = -1;
    std::string termName;
    if (TerminalPresent()) {
        termFd = TerminalInputFd();
        if (termFd < 0) {
            auto local = GetEnv("TAVO_LOCAL");
            if (local && !local->empty() && *local != "none") {
                termName = *local;
            } else if (::isatty(1)) {
                termFd = 1;
            }
        }
        if (termFd >= 0) {
            if (const char* n = ::ttyname(termFd)) termName = n;
        }
    }
    // Headless, the program runs on a pseudo-terminal of its own that the
    // watcher at the keyboard shows and types into.
    int relayMaster = -1;
    if (!TerminalPresent() && WatchProgramRelayed()) {
        relayMaster = OpenRelayTerminal(termName);
        if (relayMaster < 0) return -1;
    }
    const bool relayed = relayMaster >= 0;
    if (keepFd >= 0 && ::fcntl(keepFd, F_GETFD) < 0) keepFd = -1;

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (relayed) ::close(relayMaster);
        return -1;
    }
    const unsigned fdLimit = OpenFileLimit();

    // Only a door that has its terminal's keyboard hands it on.
    bool foreground = termFd >= 0 && ::tcgetpgrp(termFd) == ::getpgrp();

    TerminalSuspend();
    if (relayed) WatchProgramStarts(relayMaster);
    SetChildRunning(true);
    pid_t pid = ::fork();
    if (pid < 0) {
        SetChildRunning(false);
        if (relayed) WatchProgramEnded();
        TerminalResume();
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return -1;
    }
    if (pid == 0)
        StartChild(path.c_str(), argv.data(), termName.c_str(), termFd, keepFd, errorPipe[1],
                   fdLimit, foreground, relayed);
    // Also here, so that the group is there before the door looks at it; a
    // program in a session of its own makes its group itself (and could not,
    // were it made a group leader first).
    if (!OwnSession(foreground, relayed)) ::setpgid(pid, pid);

    ::close(errorPipe[1]);
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);

    int status = -1;
    if (relayed) {
        WatchRelay([&] { return RelayedChildEnded(pid, status); });
    } else {
        status = WaitForChild(pid);
    }
    if (foreground) TakeForeground(termFd);
    RememberGroup(pid);
    SetChildRunning(false);
    if (relayed) WatchProgramEnded();
    // The terminal in the door's raw mode again, also when the door now ends:
    // the ending gives back the mode it had before the door, not the program's.
    TerminalResume();
    // An end request that waited for the program (or stopped it) ends the door now.
    if (EndSignalPending()) ServiceSignals();
    return got == static_cast<ssize_t>(sizeof execError) ? -1 : status;
}

void EndProgramGroups() {
    int count = groupCount;
    if (count == 0) return;
    for (int i = 0; i < count; ++i) {
        ::kill(-childGroups[i], SIGTERM);
        ::kill(-childGroups[i], SIGCONT);
    }
    // A moment to go; what is still there then is ended for good.
    for (int wait = 0; wait < 25; ++wait) {
        bool any = false;
        for (int i = 0; i < count; ++i) any = any || GroupHasMembers(childGroups[i]);
        if (!any) break;
        SleepMs(20);
    }
    for (int i = 0; i < count; ++i)
        if (GroupHasMembers(childGroups[i])) ::kill(-childGroups[i], SIGKILL);
    groupCount = 0;
}

void EndProgramGroupsFromSignal() {
    for (int i = 0; i < groupCount; ++i) {
        ::kill(-childGroups[i], SIGKILL);
    }
    groupCount = 0;
}

}  // namespace platform
