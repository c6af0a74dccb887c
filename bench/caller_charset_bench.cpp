// Throughput of the whole output pipeline to a caller on a real link (a socket
// whose other end a thread drains, as a caller's terminal reads), the same ANSI
// art sent to a code-page-437 caller and to a UTF-8 caller. Prints characters a
// second (the door's bytes) and wire bytes a second for each.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "console/console_device.h"
#include "console/fossil.h"
#include "console/screen_output.h"
#include "platform/link/caller_charset.h"
#include "platform/link/link.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "support/ansi_art.h"
#include "support/output_session.h"

namespace {

using bench::MakeAnsiArt;
using bench::ResetOutputSession;

// The caller's side: reads everything, counting.
struct DrainingCaller {
    int door = -1;
    int caller = -1;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> received{0};
    std::thread reader;

    DrainingCaller() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        door = sv[0];
        caller = sv[1];
        setenv("TAVO_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
        reader = std::thread([this] {
            char buf[65536];
            for (;;) {
                ssize_t n = read(caller, buf, sizeof buf);
                if (n <= 0) return;
                received += static_cast<std::uint64_t>(n);
            }
        });
    }
    ~DrainingCaller() {
        platform::LinkRelease();
        shutdown(caller, SHUT_RDWR);
        reader.join();
        close(caller);
        close(door);
    }
};

void RunToCaller(benchmark::State& state, platform::CallerCharset charset) {
    static const std::string art = MakeAnsiArt(1 << 20);
    setenv("TAVO_LOCAL", "none", 1);
    DrainingCaller caller;
    ResetOutputSession(false, false);
    platform::SetCallerCharset(charset);
    SetComPort(0);
    if (!FossilInit()) std::abort();
    InstallConsoleDevice();

    std::uint64_t before = caller.received;
    for (auto _ : state) {
        std::cout.write(art.data(), static_cast<std::streamsize>(art.size()));
        std::cout.flush();
        FossilWaitSent();
    }
    std::uint64_t wire = caller.received - before;
    RestoreStandardStreams();
    FossilDeinit();
    SetComPort(kNoPort);
    session.doorActive = false;
    platform::SetCallerCharset(platform::CallerCharset::Cp437);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(art.size()));
    state.counters["wire_bytes_per_char"] =
        static_cast<double>(wire) /
        (static_cast<double>(state.iterations()) * static_cast<double>(art.size()));
    state.counters["wire_bytes_per_s"] =
        benchmark::Counter(static_cast<double>(wire), benchmark::Counter::kIsRate);
}

void BM_AnsiArtToCp437Caller(benchmark::State& state) {
    RunToCaller(state, platform::CallerCharset::Cp437);
}
BENCHMARK(BM_AnsiArtToCp437Caller)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnsiArtToUtf8Caller(benchmark::State& state) {
    RunToCaller(state, platform::CallerCharset::Utf8);
}
BENCHMARK(BM_AnsiArtToUtf8Caller)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
