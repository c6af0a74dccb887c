// Direct writes into the local screen memory and the idle pause.
#pragma once

#include <string_view>

// Column 0-79, row 0-24; every cell gets the current local text attribute; the
// cursor does not move and nothing reaches the caller.
void FastWrite(int column, int row, std::string_view text);
// Gives up the rest of the time slice: waits for input or one tick.
void MultitaskerPause();
