// Small helpers for placing game text through the console operations.
#pragma once

#include <cstdint>
#include <iostream>
#include <string_view>

#include "console/screen_output.h"

inline void Colours(std::uint8_t foreground, std::uint8_t background) {
    ConsoleTextColor(foreground);
    ConsoleTextBackground(background);
}

// The same pair set background first: where the screens change the background
// before the foreground, the caller receives the two changes in that order.
inline void BackgroundThenColour(std::uint8_t background, std::uint8_t foreground) {
    ConsoleTextBackground(background);
    ConsoleTextColor(foreground);
}

template <class T>
void WriteAt(int x, int y, const T& text) {
    ConsoleGotoXY(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    std::cout << text;
}

// PC colour numbers the game uses.
enum GameColour : std::uint8_t {
    kBlack = 0,
    kBlue = 1,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGreen = 10,
    kLightRed = 12,
    kYellow = 14,
    kWhite = 15,
    kBlinkingLightGrey = 23,
};
