// A seed no one outside can foresee, for draws that decide a prize.
#pragma once

#include <cstdint>

namespace platform {

// 32 bits from the system's random source (getrandom); only where the kernel
// has none does it fall back to the clock's nanoseconds.
std::uint32_t RandomSeed();

}  // namespace platform
