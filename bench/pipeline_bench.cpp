// Throughput of the whole output pipeline: standard output, the AVATAR filter,
// the control codes, the send to the caller (discarded: a local session) and the
// local ANSI echo, with one poll after every chunk of 128 characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "console/console_device.h"
#include "console/screen_output.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "support/ansi_art.h"
#include "support/output_session.h"

namespace {

using bench::MakeAnsiArt;
using bench::ResetOutputSession;

std::string MakePlainText(std::size_t bytes) {
    const std::string line =
        "Het Fortuinvenster: kras zes vakjes open en win minuten. Veel geluk vandaag!  \r\n";
    std::string text;
    while (text.size() < bytes) text += line;
    return text;
}

void StartSession(bool avatar) {
    // Local: the link discards; the local screen does all the work.
    ResetOutputSession(true, avatar);
    InstallConsoleDevice();
}

void RunThroughPipeline(benchmark::State& state, const std::string& text, bool avatar) {
    StartSession(avatar);
    for (auto _ : state) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        benchmark::DoNotOptimize(platform::localScreen.cells[0]);
    }
    RestoreStandardStreams();
    session.doorActive = false;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void BM_PipelineAnsiArt(benchmark::State& state) {
    static const std::string art = MakeAnsiArt(1 << 20);
    RunThroughPipeline(state, art, false);
}
BENCHMARK(BM_PipelineAnsiArt)->Unit(benchmark::kMillisecond);

void BM_PipelineAnsiArtAvatarCaller(benchmark::State& state) {
    static const std::string art = MakeAnsiArt(1 << 20);
    RunThroughPipeline(state, art, true);
}
BENCHMARK(BM_PipelineAnsiArtAvatarCaller)->Unit(benchmark::kMillisecond);

void BM_PipelinePlainText(benchmark::State& state) {
    static const std::string text = MakePlainText(1 << 20);
    RunThroughPipeline(state, text, false);
}
BENCHMARK(BM_PipelinePlainText)->Unit(benchmark::kMillisecond);

// One hook call per byte sent, as a caller's link would see them.
std::uint64_t hookBytes = 0;
void CountByte(std::uint8_t) {
    ++hookBytes;
}

void BM_PipelineAnsiArtWithSendHook(benchmark::State& state) {
    static const std::string art = MakeAnsiArt(1 << 20);
    StartSession(false);
    session.sendCharHook = CountByte;
    for (auto _ : state) {
        std::cout.write(art.data(), static_cast<std::streamsize>(art.size()));
    }
    benchmark::DoNotOptimize(hookBytes);
    RestoreStandardStreams();
    session.doorActive = false;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(art.size()));
}
BENCHMARK(BM_PipelineAnsiArtWithSendHook)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
