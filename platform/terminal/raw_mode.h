// The terminal mode a full-screen program works in, for the door's own terminal
// and the watcher's alike.
#pragma once

#include <termios.h>

namespace platform {

// `mode` made raw: every byte read as it comes (no line editing, echo, signals
// from keys or flow control), output sent as it is, eight data bits; its speed
// and the rest are kept. Only computation: also used from a signal handler.
struct termios RawTerminalMode(struct termios mode);

}  // namespace platform
