/*
 * Loops over getrandom until four bytes are in; an error other than EINTR abandons them for a
 * clock mix.
 */
#include "platform/random_seed.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstddef>

namespace platform {

std::uint32_t RandomSeed() {
    unsigned char bytes[4] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            struct timespec ts {};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            // Nanoseconds stay below 2^30, so the multiplied seconds also stir the top bits.
            return static_cast<std::uint32_t>(ts.tv_nsec) ^
                   static_cast<std::uint32_t>(ts.tv_sec * 2654435761u);
        }
    }
    // Unsigned casts keep bytes[3] << 24 out of an int's sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace platform
