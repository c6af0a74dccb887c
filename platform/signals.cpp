#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"

// The start of the program's own code as loaded (GNU ld and lld both define it).
extern "C" char __executable_start;

namespace platform {

namespace {

constexpr int kNoRequest = 0;
constexpr int kHangupRequest = 1;
constexpr int kTerminateRequest = 2;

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

// A crash may have used up the normal stack.
alignas(16) unsigned char alternateStack[512 * 1024];

char emergencyPath[4096];
char emergencyTempPath[4096 + 16];
long zoneOffsetSeconds = 0;

void SetTimer(long microseconds) {
    struct itimerval t {};
    t.it_value.tv_sec = microseconds / 1000000;
    t.it_value.tv_usec = microseconds % 1000000;
    ::setitimer(ITIMER_REAL, &t, nullptr);
}

void RunPendingRequest() {
    servicing = 1;
    int request = pendingRequest;
    pendingRequest = kNoRequest;
    if (request == kHangupRequest && actions.hangup) actions.hangup();
    if (request == kTerminateRequest && actions.terminate) actions.terminate();
    servicing = 0;
}

void EndRequestHandler(int sig) {
    int savedErrno = errno;
    if (sig == SIGINT && childRunning) {
        errno = savedErrno;
        return;  // the interrupt key belongs to the program that runs
    }
    if (ending || servicing) {
        // A line that drops while the door is ending ends the drain by itself; an
        // end request then means now, and only the drop file is still written.
        if (sig == SIGHUP) {
            errno = savedErrno;
            return;
        }
        if (actions.emergency) actions.emergency(0, false, 0);
        ::_exit(0);
    }
    // A lost carrier says more than an end request; it wins if both come.
    if (sig == SIGHUP || pendingRequest == kNoRequest) {
        pendingRequest = sig == SIGHUP ? kHangupRequest : kTerminateRequest;
    }
    if (!fallbackArmed && !watchdogArmed) {
        fallbackArmed = 1;
        SetTimer(330000);
    }
    errno = savedErrno;
}

void AlarmHandler(int) {
    int savedErrno = errno;
    if (watchdogArmed) ::_exit(watchdogCode);
    fallbackArmed = 0;
    // While a program runs, the door's own wait for it acts on the request.
    if (childRunning) {
        fallbackArmed = 1;
        SetTimer(330000);
    } else if (pendingRequest != kNoRequest && !servicing) {
        RunPendingRequest();
    }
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

void Install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a wait returns and looks at the request
    ::sigaction(sig, &sa, nullptr);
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

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

void InstallSignalHandlers(const SignalActions& a) {
    actions = a;
    stack_t ss {};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    ::sigaltstack(&ss, nullptr);

    Install(SIGHUP, EndRequestHandler);
    Install(SIGTERM, EndRequestHandler);
    Install(SIGINT, EndRequestHandler);
    Install(SIGALRM, AlarmHandler);
    ::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) InstallFatal(sig);
}

void ServiceSignals() {
    if (pendingRequest == kNoRequest || servicing || ending) return;
    if (fallbackArmed && !watchdogArmed) {
        fallbackArmed = 0;
        SetTimer(0);
    }
    RunPendingRequest();
}

bool EndSignalPending() { return pendingRequest != kNoRequest; }

bool Ending() { return ending != 0; }

void MarkEnding() {
    ending = 1;
    pendingRequest = kNoRequest;
    if (fallbackArmed && !watchdogArmed) {
        fallbackArmed = 0;
        SetTimer(0);
    }
}

void SetChildRunning(bool running) {
    childRunning = running ? 1 : 0;
    ::signal(SIGQUIT, running ? SIG_IGN : SIG_DFL);
}

void ArmEmergencyFile(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (resolved.size() >= sizeof emergencyPath) {
        emergencyPath[0] = '\0';
        return;
    }
    std::memcpy(emergencyPath, resolved.c_str(), resolved.size() + 1);
    std::memcpy(emergencyTempPath, resolved.c_str(), resolved.size());
    std::memcpy(emergencyTempPath + resolved.size(), ".tavo-new", 10);

    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) != nullptr) zoneOffsetSeconds = local.tm_gmtoff;
}

bool EmergencyWriteFile(const void* data, std::size_t n) {
    if (emergencyPath[0] == '\0') return false;
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(emergencyPath, &st) == 0) mode = st.st_mode & 07777;
    int fd = ::open(emergencyTempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), n) && ::fsync(fd) == 0;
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
