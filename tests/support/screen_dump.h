// Reading the local cell screen in tests.
#pragma once

#include <cstdint>
#include <string>

// The characters of one row (1-based), columns from..to inclusive.
std::string ScreenRowText(int row, int from = 1, int to = 80);
std::uint8_t ScreenAttrAt(int column, int row);
// Blank cells in attribute 7, full-screen window, cursor home, attribute 7.
void ResetLocalScreen();
