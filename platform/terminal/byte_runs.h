// Runs of bytes found eight at a time. The output path scans every byte of a
// display for the few that end a run (a code, an escape, an upper-half byte), and
// most words of eight hold none of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

namespace byte_words {

// A word's bytes in the order they lie in memory, the first lowest.
inline std::uint64_t Load(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The tests give a mask with the top bit set in every byte that may stop a run
// (and, where a borrow runs upwards, in some above it that do not).
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Bytes below `limit` (at most 0x80).
constexpr std::uint64_t Below(std::uint64_t w, std::uint8_t limit) {
    return (w - kOnes * limit) & ~w & kHighBits;
}

constexpr std::uint64_t Equal(std::uint64_t w, std::uint8_t b) {
    return Below(w ^ (kOnes * b), 1);
}

constexpr std::uint64_t High(std::uint64_t w) {
    return w & kHighBits;
}

}  // namespace byte_words

// The length of the run at the start of `p` of bytes that `passes`.
// `candidates(word)` marks, as above, at least every byte of a word of eight
// that does not pass; a byte it marks that passes costs one look. The last word
// is the last eight bytes, its bytes already seen unmarked.
template <class Candidates, class Passes>
std::size_t RunLength(const std::uint8_t* p, std::size_t n, Candidates candidates, Passes passes) {
    std::size_t i = 0;
    while (n - i >= 8) {
        const std::uint64_t marked = candidates(byte_words::Load(p + i));
        if (marked == 0) {
            i += 8;
            continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(marked)) / 8;
        if (!passes(p[i])) return i;
        ++i;
    }
    if (i == n || n < 8) {
        while (i < n && passes(p[i])) ++i;
        return i;
    }
    const std::size_t at = n - 8;
    std::uint64_t marked =
        candidates(byte_words::Load(p + at)) & (~std::uint64_t{0} << (8 * (i - at)));
    for (; marked != 0; marked &= marked - 1) {
        const std::size_t j = at + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
        if (!passes(p[j])) return j;
    }
    return n;
}

template <class Candidates, class Passes>
std::size_t RunLength(std::string_view text, Candidates candidates, Passes passes) {
    return RunLength(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), candidates,
                     passes);
}

}  // namespace platform
