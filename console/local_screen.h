// Direct writes into the local screen memory and the idle pause.
#pragma once

#include <string_view>

// Column 0-79, row 0-24; every cell gets the current local text attribute; the
// cursor does not move and nothing reaches the caller.
void FastWrite(int column, int row, std::string_view text);
// Gives up the rest of the time slice: waits for input, or until the door next
// has something to do (the session watch's next minute, the page-4 clock, the
// inactivity check, output waiting to go), at most a second.
void MultitaskerPause();
// The same, but no longer than `ms` (the end of a timed wait).
void MultitaskerPauseAtMost(long ms);
