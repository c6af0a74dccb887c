// CONFIG.RA, MODEM.RA and LIMITS.RA.
#pragma once

#include <cstdint>

void ReadConfigFiles();
void ApplySecurityLimits(std::uint16_t newLevel);
