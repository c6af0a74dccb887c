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

// Opens the terminal. It is put in raw mode and cleared at the first drawing
// (TerminalRefresh), so that start-up can still let go of it untouched. The
// original mode comes back on every way out: TerminalRestore runs at normal exit
// (registered here), and fatal-signal handlers call TerminalRestoreFromSignal.
void TerminalOpen();
// A terminal that is standard output is no sysop's (a remote call under a BBS
// that hands its doors no console, or the caller found there): it is given back
// and the door runs headless, with the watch socket a headless door opens. A
// terminal TAVO_LOCAL names stays.
void TerminalLetGoOfStandardOutput();
// The terminal is the link of `port` (the same device, socket or pipe as the
// standard streams, descriptor or path the link names): its keys would be the
// caller's. It is let go as above, TAVO_LOCAL's too; true when that happened.
bool TerminalLetGoIfCallersLink(unsigned port);
// Shows the screen a last time and gives the terminal back in its original mode
// (the door's last screen stays on it). TerminalOpen may follow again.
void TerminalRestore();
// The same for a signal handler: async-signal-safe, no last drawing.
void TerminalRestoreFromSignal();
// Job control, from the signal handlers: before the door stops, the terminal
// goes back to its original mode; when it continues, raw again, and the next
// refresh draws the screen whole (another program may have drawn over it).
void TerminalStopFromSignal();
void TerminalContinueFromSignal();
// SIGWINCH: the next refresh reads the size again and draws the screen whole.
void TerminalResizedFromSignal();
// Around external programs: the terminal in its original mode, then raw again and redrawn.
void TerminalSuspend();
void TerminalResume();
bool TerminalPresent();
int TerminalInputFd();   // -1 when headless or suspended
int TerminalOutputFd();  // -1 when headless

// Draws the cells that changed since the last refresh, and the cursor, in one
// write; nothing at all when nothing changed, or headless.
void TerminalRefresh();

// Keyboard (the BIOS key services). The terminal's key sequences (xterm, Linux
// console, VT220) arrive as PC keys; a lone ESC counts after 50 ms without a
// following byte.
bool LocalKeyAvailable();  // never waits
// Nothing for LocalKeyAvailable to find until the coarse clock moves on: no key
// decoded or half decoded, no wait that saw the terminal ready.
bool LocalKeysQuiet();
// Refreshes the screen, then waits for a key. Headless (or once the terminal has
// hung up) no key ever comes: it waits for good, and only a signal ends that.
PcKey ReadLocalKey();

}  // namespace platform
