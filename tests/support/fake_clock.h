// The door's clock set and run fast by libfaketime, for tests of minutes that
// should take seconds.
//
//   if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
//   doorproc::AddFakeClock(options.env, "@2026-12-22 12:00:00 x60");
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace doorproc {

inline constexpr const char* kFakeTimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

inline bool FakeClockInstalled() {
    return std::filesystem::exists(kFakeTimeLibrary);
}

// `start` as FAKETIME takes it: "@DATE TIME xSPEED".
inline void AddFakeClock(std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& start) {
    env.emplace_back("LD_PRELOAD", kFakeTimeLibrary);
    env.emplace_back("FAKETIME", start);
    // A sanitizer build would refuse to start with the preload ahead of its runtime.
    env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
}

}  // namespace doorproc
