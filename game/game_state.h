// What the game keeps for the whole run.
#pragma once

#include <cstdint>

// Prizes won on all cards in this run; entered in the top ten on "4. Stoppen".
extern std::int32_t sessionPoints;
