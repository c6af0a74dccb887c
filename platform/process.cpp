/*
 * Runs an external program in a child process and gives its exit status back. RunProgram finds the
 * file, prepares arguments, terminal and error pipe, then suspends the terminal and forks;
 * StartChild rearranges signals and descriptors in the child and execs. The parent first reads the
 * pipe, which tells a failed exec from a started program, then WaitForChild reaps the child,
 * stopping it when an end signal is pending. What needs memory is built before the fork, since the
 * child makes only system calls.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {

namespace {

bool IsArgBlank(char ch) { return ch == ' ' || ch == '\t'; }

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // Directories can pass the execute check too, so the regular-file test is what keeps them out.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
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
    // Reached when close_range fails; fdLimit ends the loop, because counting up never passes a
    // last of ~0u.
    for (unsigned fd = first; fd <= last && fd < fdLimit; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up except the two given (-1 for none).
void CloseAllExcept(int a, int b, unsigned fdLimit) {
    // Sorted, the kept pair splits the range into gaps: with 7 and 4 this closes 3, then 5 to 6,
    // then 8 and up. A -1 lies below from and is skipped, as is a repeat of the same number.
    int keep[2] = {a < b ? a : b, a < b ? b : a};
    unsigned from = 3;
    for (int k : keep) {
        if (k < static_cast<int>(from)) continue;
        if (k > static_cast<int>(from)) CloseRange(from, static_cast<unsigned>(k - 1), fdLimit);
        from = static_cast<unsigned>(k) + 1;
    }
    CloseRange(from, ~0u, fdLimit);
}

// Only system calls from here to exec: the child of a fork.
[[noreturn]] void StartChild(const char* path, char* const argv[], const char* termName, int termFd,
                             int keepFd, int errorPipe, unsigned fdLimit) {
    const int resetSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGSEGV,
                                SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGCHLD};
    // Ignored signals and the blocked mask survive exec, so both are reset or the program would
    // inherit them.
    for (int sig : resetSignals) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The error pipe (close-on-exec) must keep clear of the standard numbers and the sweep.
    int pipeFd = errorPipe;
    if (pipeFd <= 2) pipeFd = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, 3);

    // The named terminal is tried first, a copy of termFd next and /dev/null last, so a terminal
    // that cannot be opened does not stop the program.
    int stdFd = -1;
    if (termName[0] != '\0') stdFd = ::open(termName, O_RDWR | O_NOCTTY);
    if (stdFd < 0 && termFd >= 0) stdFd = ::dup(termFd);
    if (stdFd < 0) stdFd = ::open("/dev/null", O_RDWR);
    // A link inherited as 0, 1 or 2 keeps its number; the terminal takes the others.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd != keepFd && stdFd >= 0 && stdFd != fd) ::dup2(stdFd, fd);
    }
    if (keepFd >= 0) {
        int flags = ::fcntl(keepFd, F_GETFD);
        // The sweep below spares the link, but exec would still close it if its close-on-exec flag
        // stayed set.
        if (flags >= 0) ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    CloseAllExcept(keepFd, pipeFd, fdLimit);

    ::execv(path, argv);
    // Only a failed exec gets here; errno is saved before another call can change it.
    int err = errno;
    ssize_t ignored = ::write(pipeFd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

void SleepMs(long ms) {
    struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep puts the unslept rest back into ts, so an interrupted sleep continues instead of
    // starting over.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The door has been told to end: the program goes first, asked nicely, then not.
void StopChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    // 40 checks 50 ms apart give about two seconds before SIGKILL. Once reaped, the child must not
    // be signalled again, since its pid may be reused.
    for (int i = 0; i < 40; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        SleepMs(50);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int WaitForChild(pid_t pid) {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Death by signal follows the shell's convention: SIGKILL, number 9, gives 137.
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (r < 0 && errno != EINTR) return -1;
        if (EndSignalPending()) {
            StopChild(pid);
            SetChildRunning(false);
            ServiceSignals();
            return -1;
        }
    }
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view params) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < params.size()) {
        while (i < params.size() && IsArgBlank(params[i])) ++i;
        std::size_t start = i;
        while (i < params.size() && !IsArgBlank(params[i])) ++i;
        // Trailing blanks leave start at the end of the text, and nothing is added.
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
        std::string dir = searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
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
    // Six digits at most keep the sum below from overflowing: 999999 still fits an int.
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
    // The pointers lead into argStore, so it must be complete before this loop and stay unchanged
    // until the fork.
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
    if (keepFd >= 0 && ::fcntl(keepFd, F_GETFD) < 0) keepFd = -1;

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return -1;
    const unsigned fdLimit = OpenFileLimit();

    TerminalSuspend();
    SetChildRunning(true);
    pid_t pid = ::fork();
    if (pid < 0) {
        SetChildRunning(false);
        TerminalResume();
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return -1;
    }
    if (pid == 0) StartChild(path.c_str(), argv.data(), termName.c_str(), termFd, keepFd, errorPipe[1], fdLimit);

    ::close(errorPipe[1]);
    // A successful exec closes the child's end and read returns 0. The parent's own write end has
    // to be closed before this, or the read would never see the end.
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);

    int status = WaitForChild(pid);
    SetChildRunning(false);
    TerminalResume();
    // A full int from the pipe means exec failed, and -1 replaces the child's 127; a program that
    // itself exits with 127 keeps that status.
    return got == static_cast<ssize_t>(sizeof execError) ? -1 : status;
}

}  // namespace platform
