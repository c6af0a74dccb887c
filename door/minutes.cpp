/*
 * Both counters are changed the same way: read from the exit info, summed, clamped and stored back
 * narrowed.
 */
#include "door/minutes.h"

#include <limits>

#include "door/session.h"

long long HeldMinutes(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}

int ChangeTimeLimit(int change) {
    long long now = Get(session.exitInfo, exitinfo::timeLimit);
    // The sum is made in long long, so no int change can overflow it before the clamp.
    long long next = HeldMinutes(now + change, 0, std::numeric_limits<std::uint16_t>::max());
    Set(session.exitInfo, exitinfo::timeLimit, static_cast<std::uint16_t>(next));
    // With 3 minutes left, a change of -5 stores 0 and returns -3.
    return static_cast<int>(next - now);
}

void ChangeElapsed(int change) {
    long long now = Get(session.exitInfo, exitinfo::userElapsed);
    long long next = HeldMinutes(now + change, std::numeric_limits<std::int16_t>::min(),
                                 std::numeric_limits<std::int16_t>::max());
    Set(session.exitInfo, exitinfo::userElapsed, static_cast<std::int16_t>(next));
}
