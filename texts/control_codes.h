// Text control codes: every character written to the caller passes through
// ExpandControlChar, which returns what takes its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>

extern bool BackquoteCodes;  // on
extern bool ControlCodes;    // on
extern std::array<std::uint8_t, 256> ColourPalette;
extern void (*BackquoteUserHook)(const std::string& text);

std::string ExpandControlChar(char ch);
// Back to the start state (tests).
void ResetControlCodes();

