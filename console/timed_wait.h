// The door's delay: keeps polling (watch, hot keys, inactivity) while it waits.
#pragma once

#include <cstdint>

void WaitMilliseconds(std::uint16_t ms);
