// Randomness no one outside can foresee: seeds for draws that decide a prize,
// names that must not be guessed ahead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills out[0..n) from the system's random source (getrandom) and gives how
// many bytes it filled: n, or fewer when the kernel has no random source.
std::size_t SystemRandomBytes(unsigned char* out, std::size_t n);

// 32 bits from the system's random source; only where the kernel has none does
// it fall back to the clock's nanoseconds.
std::uint32_t RandomSeed();

}  // namespace platform
