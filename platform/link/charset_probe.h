// Asking the caller's terminal whether it speaks UTF-8: the cursor position, one
// character that is three bytes in UTF-8, the cursor position again. A terminal
// that moved one column decodes UTF-8; one that moved three, or did not answer
// in time, shows bytes.
#pragma once

#include <chrono>

#include "platform/link/caller_charset.h"

namespace platform {

inline constexpr std::chrono::milliseconds kCharsetProbeWait{500};

// Runs on the open link before the door draws anything, and leaves the caller's
// screen and cursor as it found them (a character near the right edge is put in
// column 1 instead, so that it cannot wrap). Keys typed meanwhile stay keys;
// answers that come after the wait are dropped when they come.
CallerCharset ProbeCallerCharset(std::chrono::milliseconds wait = kCharsetProbeWait);

}  // namespace platform
