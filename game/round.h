// One scratch-card round.
#pragma once

#include <cstdint>

// Called only when timeLimit is 5 or more.
void PlayRound();

// The draw: seeded from the system's random source, uniform integers 0 to n-1. Tests replace it.
struct GameRandom {
    void (*seed)();
    int (*below)(int n);
};
extern GameRandom gameRandom;
// The round's waits (300 ms between values, 1000 ms before the card is cleared).
extern void (*roundWait)(std::uint16_t ms);
