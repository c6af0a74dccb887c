// The fixed table of prize cards a round draws from.
#pragma once

#include <array>
#include <cstdint>

struct PrizeCard {
    std::array<std::int32_t, 6> fields;  // the amounts printed on the card, field 1 to 6
    std::int32_t prize;                  // minutes won; stored, not computed from the fields
};

// Entries 0 to 64 are drawn; entry 65 is kept in the table but never drawn.
inline constexpr int kDrawnCards = 65;
extern const std::array<PrizeCard, 66> PrizeCardTable;
