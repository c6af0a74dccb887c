// The BIOS tick count the door's clocks run on: the session watch and the
// inactivity check.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kTicksPerMinute = 1092;

// Where the watch reads the BIOS tick count; platform::BiosTickCount unless a
// test runs a clock of its own.
extern std::uint32_t (*watchTickSource)();
