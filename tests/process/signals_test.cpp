// The signal paths, each in a forked child: when an end request is acted on, a
// crash's run-time error number and address, and the emergency file write.
#include "platform/process/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/bbs_files.h"

// The linker supplies this symbol. Only its address means anything: it is where the program is
// loaded, which can differ from run to run in a position-independent build.
extern "C" char __executable_start;

namespace {

// The three actions leave with 40, 41 and 42, so the parent can tell from the exit code alone
// which one ran. They use _exit so that the forked child does not run the test program's exit
// handlers.
void Terminate() {
    ::_exit(40);
}
void Hangup() {
    ::_exit(41);
}
// The emergency path reports what it was given on stdout.
void Emergency(int code, bool runTimeError, std::uint32_t address) {
    std::printf("%d %d %08X", code, runTimeError ? 1 : 0, address);
    // _exit does not flush stdio, so without this the report would be lost and the parent would
    // read an empty output.
    std::fflush(stdout);
    ::_exit(42);
}

// Called inside each forked child, never in the parent, so the test runner keeps its own signal
// handling.
void Install() {
    platform::SignalActions a;
    a.terminate = Terminate;
    a.hangup = Hangup;
    a.emergency = Emergency;
    platform::InstallSignalHandlers(a);
}

// Spins without ever reaching a wait of the door's.
void SpinFor(int ms) {
    // A busy loop, not a sleep: a signal would cut a sleep short, while this runs its full time
    // unless the process ends.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
    }
}

TEST(EndRequests, AreActedOnAtTheNextServiceCall) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        ::raise(SIGTERM);
        // raise returns after the handler has run, so the request must already be recorded here.
        // Exit code 1 means it was not, 2 that servicing it came back without ending the process.
        if (!platform::EndSignalPending()) ::_exit(1);
        platform::ServiceSignals();
        ::_exit(2);
    });
    EXPECT_EQ(run.exitCode, 40);
}

TEST(EndRequests, HangupWinsOverTerminate) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        // Both requests are pending by now and SIGTERM came first, so 41 shows a choice by rank,
        // not by order of arrival.
        platform::ServiceSignals();
    });
    EXPECT_EQ(run.exitCode, 41);
}

TEST(EndRequests, WithoutAWaitTheyActWithinASecond) {
    auto started = std::chrono::steady_clock::now();
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        ::raise(SIGINT);
        SpinFor(5000);
        ::_exit(1);
    });
    EXPECT_EQ(run.exitCode, 40);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
}

// Once the exit handler has begun, an end request no longer cuts its steps
// short; only an ending that hangs meets the emergency path, after a grace.
TEST(EndRequests, WhileEndingLetTheEndingFinish) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        platform::MarkEnding();
        ::raise(SIGTERM);
        ::raise(SIGINT);
        // Leaving with 7 shows that neither the terminate action (40) nor the emergency path (42)
        // ran in the meantime.
        SpinFor(500);
        ::_exit(7);
    });
    EXPECT_EQ(run.exitCode, 7);
}

TEST(EndRequests, AnEndingThatHangsTakesTheEmergencyPathAfterItsGrace) {
    auto started = std::chrono::steady_clock::now();
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        platform::MarkEnding();
        ::raise(SIGTERM);
        // A handled signal makes usleep return early. With 600 short sleeps, about a minute in
        // all, an interruption costs at most 100 ms of the hang.
        for (int i = 0; i < 600; ++i) ::usleep(100000);  // an ending that never gets done
        ::_exit(1);
    });
    EXPECT_EQ(run.exitCode, 42);
    // An end request is no crash: code 0, no run-time error, address 0.
    EXPECT_EQ(run.output, "0 0 00000000");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Every signal whose default would end the process is an orderly end request.
TEST(EndRequests, EverySignalThatWouldEndTheProcessIsAnOrderlyEnd) {
    // SIGRTMIN and SIGRTMAX are looked up at run time by the C library, so they cannot be treated
    // as constants. SIGRTMIN + 5 samples the range between them.
    std::vector<int> signals = {SIGQUIT, SIGUSR1, SIGUSR2,   SIGVTALRM, SIGPROF,      SIGPWR,
                                SIGIO,   SIGXCPU, SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX};
    for (int sig : signals) {
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            Install();
            ::raise(sig);
            platform::ServiceSignals();
            ::_exit(1);
        });
        EXPECT_EQ(run.exitCode, 40) << "signal " << sig;
    }
}

// A write past the file size limit fails (the error path runs) instead of killing the door.
TEST(EndRequests, AFileSizeSignalIsIgnored) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        ::raise(SIGXFSZ);
        ::_exit(5);
    });
    EXPECT_EQ(run.exitCode, 5);
}

TEST(EndRequests, HangupWhileEndingLetsTheEndingFinish) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        platform::MarkEnding();
        ::raise(SIGHUP);
        SpinFor(500);
        ::_exit(7);
    });
    EXPECT_EQ(run.exitCode, 7);
}

struct CrashCase {
    int signal;
    const char* report;
};

TEST(Crashes, SentSignalsAreRunTimeErrorsAtFFFFAndTheirNumber) {
    // For a sent signal the address is FFFF in the high half and the signal number in the low
    // half: SIGSEGV is 11, giving FFFF000B.
    const std::vector<CrashCase> cases = {{SIGSEGV, "216 1 FFFF000B"},
                                          {SIGBUS, "216 1 FFFF0007"},
                                          {SIGFPE, "200 1 FFFF0008"},
                                          {SIGILL, "216 1 FFFF0004"},
                                          {SIGABRT, "217 1 FFFF0006"}};
    for (const CrashCase& c : cases) {
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            Install();
            ::raise(c.signal);
            ::_exit(1);
        });
        EXPECT_EQ(run.exitCode, 42) << c.signal;
        EXPECT_EQ(run.output, c.report) << c.signal;
    }
}

TEST(Crashes, RealFaultReportsTheCodeOffsetInTheProgram) {
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Reading a PROT_NONE page makes the kernel raise a true SIGSEGV; volatile keeps the
        // compiler from dropping the unused read.
        volatile char value = *static_cast<volatile char*>(page);
        (void)value;
        ::_exit(1);
    });
    EXPECT_EQ(run.exitCode, 42);
    ASSERT_EQ(run.output.substr(0, 6), "216 1 ");
    // FFFF in the high half would mark a sent signal, so a real fault must show something else
    // there.
    EXPECT_NE(run.output.substr(6, 4), "FFFF");
}

TEST(Crashes, FaultAddressIsTheOffsetFromTheProgramsStart) {
    auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
    // The load address drops out, leaving 0x12ABCD. With the flag true, as below, the address is
    // disregarded and the signal number takes its place.
    EXPECT_EQ(platform::FaultAddress(base + 0x12ABCD, false, SIGSEGV), 0x0012ABCDu);
    EXPECT_EQ(platform::FaultAddress(base, true, SIGSEGV), 0xFFFF000Bu);
}

TEST(Crashes, WatchdogEndsASecondStageThatHangs) {
    auto started = std::chrono::steady_clock::now();
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        Install();
        platform::StartEmergencyWatchdog(1, 216);
        SpinFor(10000);
        ::_exit(1);
    });
    // The watchdog's second argument comes back as the exit status; 1 would mean the spin ran to
    // its end.
    EXPECT_EQ(run.exitCode, 216);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(EmergencyFile, ReplacesTheArmedFileWholeAndKeepsItsMode) {
    bbsfiles::ScratchDir dir("emergency");
    std::string path = dir.File("EXITINFO.BBS");
    // Two seeds give different contents of equal length, so the later comparison cannot pass on
    // the old bytes.
    bbsfiles::WriteFileBytes(path, bbsfiles::RandomBytes(2363, 1));
    ::chmod(path.c_str(), 0640);
    platform::ArmEmergencyFile(path);
    bbsfiles::Bytes image = bbsfiles::RandomBytes(2363, 2);
    EXPECT_TRUE(platform::EmergencyWriteFile(image.data(), image.size()));
    EXPECT_EQ(bbsfiles::ReadFileBytes(path), image);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(bbsfiles::FileExistsAt(path + ".tavo-new"));
    // Exactly one entry may remain, which also catches a temporary file left under some other
    // name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1);

    // Arming again replaces the earlier path. Were the old one still in force, the write would
    // succeed.
    platform::ArmEmergencyFile(dir.File("missing/EXITINFO.BBS"));
    EXPECT_FALSE(platform::EmergencyWriteFile(image.data(), image.size()));
}

TEST(EmergencyFile, TimeOfDayIsLocalHoursAndMinutes) {
    bbsfiles::ScratchDir dir("emergency");
    platform::ArmEmergencyFile(dir.File("x"));  // takes the zone offset
    char before[6] = {}, got[6] = {}, after[6] = {};
    auto local = [](char* out) {
        std::time_t now = std::time(nullptr);
        std::strftime(out, 6, "%H:%M", std::localtime(&now));
    };
    // The minute may turn between the calls, so the time is taken on both sides: with 12:59 before
    // and 13:00 after, either is accepted.
    local(before);
    platform::SignalSafeTimeOfDay(got);
    local(after);
    std::string g(got, 5);
    EXPECT_TRUE(g == before || g == after) << g;
}

}  // namespace
