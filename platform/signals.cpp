#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/temp_files.h"
#include "platform/terminal.h"

// The start of the program's own code as loaded (GNU ld and lld both define it).
extern "C" char __executable_start;

namespace platform {

namespace {

constexpr int kNoRequest = 0;
constexpr int kHangupRequest = 1;
constexpr int kTerminateRequest = 2;
// SIGINT and SIGQUIT: an end request that lets a running program finish first.
constexpr int kInterruptRequest = 3;

// Once the exit handler has begun, an end request gives it this long to finish
// its steps (its waits are bounded well within it) before the emergency path.
constexpr long kEndingGraceMicroseconds = 10L * 1000000L;

SignalActions actions;
volatile sig_atomic_t pendingRequest = kNoRequest;
volatile sig_atomic_t servicing = 0;
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t childRunning = 0;
volatile sig_atomic_t fallbackArmed = 0;
volatile sig_atomic_t fatalDepth = 0;
volatile sig_atomic_t firstFatalCode = 0;
volatile sig_atomic_t watchdogArmed = 0;
volatile sig_atomic_t watchdogCode = 0;
volatile sig_atomic_t endingGraceArmed = 0;

// A crash may have used up the normal stack.
alignas(16) unsigned char alternateStack[512 * 1024];

// The emergency path's file, made when the drop file is armed: the handler then
// opens nothing by name. Either a temporary beside the drop file (renamed over
// it) or, when the directory takes no new file, the drop file itself.
char emergencyPath[4096];
char emergencyTempPath[4096 + 512];
int emergencyFd = -1;
bool emergencyInPlace = false;
long zoneOffsetSeconds = 0;

void SetTimer(long microseconds) {
    struct itimerval t {};
    t.it_value.tv_sec = microseconds / 1000000;
    t.it_value.tv_usec = microseconds % 1000000;
    ::setitimer(ITIMER_REAL, &t, nullptr);
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a wait returns and looks at the request
    ::sigaction(sig, &sa, nullptr);
}

void RunPendingRequest() {
    servicing = 1;
    int request = pendingRequest;
    pendingRequest = kNoRequest;
    if (request == kHangupRequest && actions.hangup) actions.hangup();
    if ((request == kTerminateRequest || request == kInterruptRequest) && actions.terminate)
        actions.terminate();
    servicing = 0;
}

int RequestFor(int sig) {
    if (sig == SIGHUP) return kHangupRequest;
    if (sig == SIGINT || sig == SIGQUIT) return kInterruptRequest;
    return kTerminateRequest;
}

void EndRequestHandler(int sig) {
    int savedErrno = errno;
    if (ending) {
        // The exit handler finishes what it has begun (a half-done ending would
        // leave the node's files behind); only one that hangs meets the emergency path.
        if (sig != SIGHUP && !endingGraceArmed && !watchdogArmed) {
            endingGraceArmed = 1;
            SetTimer(kEndingGraceMicroseconds);
        }
        errno = savedErrno;
        return;
    }
    if (servicing) {
        // A second request while the first is being acted on: the ending it
        // started is already on its way.
        errno = savedErrno;
        return;
    }
    // A lost carrier says more than an end request; it wins if both come, and an
    // end request that stops a program wins over one that waits for it.
    int request = RequestFor(sig);
    if (request < pendingRequest || pendingRequest == kNoRequest) pendingRequest = request;
    if (!fallbackArmed && !watchdogArmed) {
        fallbackArmed = 1;
        SetTimer(330000);
    }
    errno = savedErrno;
}

void AlarmHandler(int) {
    int savedErrno = errno;
    if (watchdogArmed) ::_exit(watchdogCode);
    if (endingGraceArmed) {
        if (actions.emergency) actions.emergency(0, false, 0);
        ::_exit(0);
    }
    fallbackArmed = 0;
    // While a program runs, the door's own wait for it acts on the request.
    if (childRunning) {
        fallbackArmed = 1;
        SetTimer(330000);
    } else if (pendingRequest != kNoRequest && !servicing && !ending) {
        RunPendingRequest();
    }
    errno = savedErrno;
}

// Ctrl-Z from a job-control shell, or kill -TSTP: the sysop's terminal goes back
// to its own mode while the door is stopped. Stopping by the default action lets
// the kernel discard the stop for a door in a session of its own (an orphaned
// process group), which then simply goes on.
void StopHandler(int) {
    int savedErrno = errno;
    TerminalStopFromSignal();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
    Install(SIGTSTP, StopHandler);
    TerminalContinueFromSignal();
    errno = savedErrno;
}

void ResizeHandler(int) {
    TerminalResizedFromSignal();
}

void ContinueHandler(int) {
    int savedErrno = errno;
    TerminalContinueFromSignal();
    errno = savedErrno;
}

int RunTimeErrorFor(int sig) {
    switch (sig) {
        case SIGFPE:
            return 200;  // division by zero
        case SIGABRT:
            return 217;  // unhandled exception
        default:
            return 216;  // general protection fault
    }
}

std::uintptr_t FaultingPc(void* context, siginfo_t* info) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
    (void)info;
}

void FatalHandler(int sig, siginfo_t* info, void* context) {
    int code = RunTimeErrorFor(sig);
    if (fatalDepth > 0) ::_exit(firstFatalCode);  // a fault while handling a fault
    fatalDepth = 1;
    firstFatalCode = code;
    bool sent = info == nullptr || info->si_code <= 0;
    std::uintptr_t pc = info == nullptr ? 0 : FaultingPc(context, info);
    std::uint32_t address = FaultAddress(pc, sent, sig);
    if (actions.emergency) actions.emergency(code, true, address);
    ::_exit(code);
}

void InstallFatal(int sig) {
    struct sigaction sa {};
    sa.sa_sigaction = FatalHandler;
    sigemptyset(&sa.sa_mask);
    // NODEFER: a second fault in the handler comes back here and ends at once
    // instead of the kernel killing the door without its exit code.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigaction(sig, &sa, nullptr);
}

bool WriteAllAtOffset(int fd, const unsigned char* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool WriteAllAt(int fd, const unsigned char* p, std::size_t n) {
    return WriteAllAtOffset(fd, p, n, 0);
}

}  // namespace

void InstallSignalHandlers(const SignalActions& a) {
    actions = a;
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    ::sigaltstack(&ss, nullptr);

    // Every signal whose default would end the door ends it in order instead.
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPWR,
                    SIGIO, SIGXCPU, SIGSTKFLT})
        Install(sig, EndRequestHandler);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, EndRequestHandler);
    Install(SIGALRM, AlarmHandler);
    Install(SIGTSTP, StopHandler);
    Install(SIGCONT, ContinueHandler);
    Install(SIGWINCH, ResizeHandler);
    ::signal(SIGPIPE, SIG_IGN);
    // A file grown past its limit: the write fails and its error path runs.
    ::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) InstallFatal(sig);
}

void ServiceSignals() {
    if (pendingRequest == kNoRequest || servicing || ending) return;
    if (fallbackArmed && !watchdogArmed) {
        fallbackArmed = 0;
        SetTimer(0);
    }
    RunPendingRequest();
}

bool EndSignalPending() {
    return pendingRequest != kNoRequest;
}

bool Ending() {
    return ending != 0;
}

bool StopSignalPending() {
    return pendingRequest == kHangupRequest || pendingRequest == kTerminateRequest;
}

void MarkEnding() {
    if (ending) return;
    ending = 1;
    pendingRequest = kNoRequest;
    if (fallbackArmed && !watchdogArmed) {
        fallbackArmed = 0;
        SetTimer(0);
    }
}

void SetChildRunning(bool running) {
    childRunning = running ? 1 : 0;
}

void DisarmEmergencyFile() {
    if (emergencyFd >= 0) {
        ::close(emergencyFd);
        if (!emergencyInPlace) ::unlink(emergencyTempPath);
    }
    emergencyFd = -1;
    emergencyInPlace = false;
    emergencyPath[0] = '\0';
    emergencyTempPath[0] = '\0';
}

namespace {
// The crash path's record goes over a copy of the file as it was at arming: what
// a longer file holds after the record stays. A copy that fails leaves the record
// alone, as before.
void CopyFileInto(const std::string& path, int to) {
    int from = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0) return;
    unsigned char buffer[8192];
    off_t at = 0;
    bool whole = false;
    for (;;) {
        ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        whole = got == 0;
        if (got <= 0 || !WriteAllAtOffset(to, buffer, static_cast<std::size_t>(got), at)) break;
        at += got;
    }
    ::close(from);
    // Half a copy would put a cut tail behind the record.
    if (!whole && ::ftruncate(to, 0) != 0) {
        // Nothing more to try: the record still goes in at offset 0.
    }
}
}  // namespace

void ArmEmergencyFile(std::string_view path) {
    DisarmEmergencyFile();
    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) != nullptr) zoneOffsetSeconds = local.tm_gmtoff;

    std::string resolved = ResolvePath(path);
    // A link is followed, as every write of the drop file follows it.
    char real[PATH_MAX];
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(resolved.c_str(), real))
        resolved = real;
    if (resolved.empty() || resolved.size() >= sizeof emergencyPath) return;
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;

    RemoveStaleTemps(resolved);
    TempFile temp;
    int err = MakeTempBeside(resolved, temp);
    if (err == 0 && temp.path.size() < sizeof emergencyTempPath) {
        CopyFileInto(resolved, temp.fd);
        emergencyFd = temp.fd;
        std::memcpy(emergencyTempPath, temp.path.c_str(), temp.path.size() + 1);
    } else {
        if (err == 0) {
            ::close(temp.fd);
            ::unlink(temp.path.c_str());
        }
        // No new file can be made there: the crash path writes over the file itself.
        int fd = ::open(resolved.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        emergencyFd = fd;
        emergencyInPlace = true;
    }
    std::memcpy(emergencyPath, resolved.c_str(), resolved.size() + 1);
}

bool EmergencyWriteFile(const void* data, std::size_t n) {
    int fd = emergencyFd;
    if (fd < 0 || emergencyPath[0] == '\0') return false;
    emergencyFd = -1;  // used once
    bool ok = WriteAllAt(fd, static_cast<const unsigned char*>(data), n);
    if (emergencyInPlace) {
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }
    struct stat old {};
    if (::stat(emergencyPath, &old) == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted unless privileged; the file then belongs to the door's user.
        }
        ok = ok && ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // Only the file made at arming goes over the drop file, whatever has been
    // put under its name since.
    struct stat mine {};
    struct stat named {};
    ok = ok && ::fstat(fd, &mine) == 0 && ::lstat(emergencyTempPath, &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(emergencyTempPath, emergencyPath) == 0;
    if (!ok) ::unlink(emergencyTempPath);
    return ok;
}

void SignalSafeTimeOfDay(char out[5]) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    long secondsOfDay = static_cast<long>((ts.tv_sec + zoneOffsetSeconds) % 86400);
    if (secondsOfDay < 0) secondsOfDay += 86400;
    int hour = static_cast<int>(secondsOfDay / 3600);
    int minute = static_cast<int>(secondsOfDay / 60 % 60);
    out[0] = static_cast<char>('0' + hour / 10);
    out[1] = static_cast<char>('0' + hour % 10);
    out[2] = ':';
    out[3] = static_cast<char>('0' + minute / 10);
    out[4] = static_cast<char>('0' + minute % 10);
}

void StartEmergencyWatchdog(unsigned seconds, int exitCode) {
    watchdogCode = exitCode;
    watchdogArmed = 1;
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    SetTimer(static_cast<long>(seconds) * 1000000L);
}

std::uint32_t FaultAddress(std::uintptr_t pc, bool sentByProcess, int signo) {
    if (sentByProcess) return 0xFFFF0000u | static_cast<std::uint32_t>(signo & 0xFF);
    auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
    std::uintptr_t offset = pc >= base ? pc - base : pc;
    return static_cast<std::uint32_t>(offset);
}

}  // namespace platform
