// What the idle wait needs to know about the sysop's keyboard.
#pragma once

namespace platform {

// A decoded key waits to be taken (the wait must not sleep).
bool TerminalKeyDecoded();
// Milliseconds until an unfinished key sequence is settled as it stands, -1 when
// none is pending.
int TerminalEscapeRemainingMs();
// A wait saw the terminal ready: the next LocalKeyAvailable reads at once.
void TerminalNoteReady();

}  // namespace platform
