// The sysop's terminal: shows the local screen and supplies the local keyboard.
// TAVO_LOCAL names its device; unset means standard output when that is a tty
// (and no caller link is "stdio"); "none" runs headless.
#pragma once

#include <cstdint>

namespace platform {

// A key as the PC BIOS gives it: an extended key has ascii 0 and its scan code.
struct PcKey {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
};

// Opens the terminal and puts it in raw mode. The original mode comes back on
// every way out (TerminalRestore is registered for normal exit and fatal signals).
void TerminalOpen();
void TerminalRestore();
// Around external programs: the terminal in its original mode, then raw again and redrawn.
void TerminalSuspend();
void TerminalResume();
bool TerminalPresent();
int TerminalInputFd();  // -1 when headless

// Draws the cells that changed since the last refresh, and the cursor.
void TerminalRefresh();

// Keyboard (the BIOS key services).
bool LocalKeyAvailable();
PcKey ReadLocalKey();  // waits; refreshes the screen first

}  // namespace platform
