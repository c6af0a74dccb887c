/*
 * Holds the one replaceable pointer through which tick counts are read.
 */
#include "console/tick_source.h"

#include "platform/clock/clock.h"

std::uint32_t (*watchTickSource)() = platform::BiosTickCount;
