/*
 * Gathers kernel random bytes until the count is met or an error ends it, and builds a seed from
 * four of them or from the monotonic clock.
 */
#include "platform/process/random_seed.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>

namespace platform {

std::size_t SystemRandomBytes(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            // EINTR goes round again; another error returns the short count.
            break;
        }
    }
    return got;
}

std::uint32_t RandomSeed() {
    unsigned char bytes[4] = {};
    if (SystemRandomBytes(bytes, sizeof bytes) < sizeof bytes) {
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint32_t>(ts.tv_nsec) ^
               static_cast<std::uint32_t>(ts.tv_sec * 2654435761u);
    }
    // Lowest byte first: 01 02 03 04 gives 0x04030201 on any machine.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace platform
