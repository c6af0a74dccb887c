// The watch socket: a headless door's sysop console for fortuinv-watch.
//
// A Unix-domain socket (never a TCP port), mode 0600, by default fortuinv.watch
// in the start directory; TAVO_WATCH names another path (or a directory to put
// it in), TAVO_WATCH=off opens none. A door with a sysop terminal opens one only
// when TAVO_WATCH names it. Only the door's own user and root are let in.
//
// Watchers see the local screen as cells and type as the sysop: the first one
// attached has the keyboard, the others only look. The door never waits for a
// watcher: one that reads slowly is skipped and gets the whole screen when it
// has caught up. With nobody attached the socket costs one descriptor in the
// idle wait and nothing else.
#pragma once

#include <poll.h>

#include "platform/terminal.h"
#include "platform/watch_protocol.h"

namespace platform {

// Opens the socket when the rules above say so; a socket that cannot be opened
// is a line on standard error and the door runs on without it.
void WatchOpen(bool haveSysopTerminal);
// Closes every connection and removes the socket (only if it is still ours).
void WatchClose();
// The same inside a signal handler: only the removal.
void WatchCloseFromSignal();
// The socket's path, empty when none is open.
const char* WatchSocketPath();

// Sends every attached watcher what changed on the local screen since it last
// got anything. Nothing at all when no watcher is attached.
void WatchRefresh();
// The descriptors the idle wait adds to its poll: the listening socket, each
// connection, and POLLOUT only where output waits. Returns how many were filled.
int WatchPollFds(struct pollfd* fds, int max);
// Accepts, reads and writes whatever is ready, never waiting. `force` skips the
// rate limit that keeps busy output from paying a system call on every poll.
void WatchService(bool force);

// Keys typed by the watcher that has the keyboard, decoded like the sysop
// terminal's (a lone ESC counts after the same escape time).
bool WatchKeyDecoded();    // no system call
bool WatchKeyAvailable();  // serves the socket first
bool WatchTakeKey(PcKey& key);
// Milliseconds until an unfinished key sequence is settled, -1 when none.
int WatchEscapeRemainingMs();

// The terminal the keyboard watcher lent for programs, or -1 (no watcher, or
// it runs where it has no terminal to lend).
int WatchProgramTerminal();
// True when a program would run blind: the door is headless and watched, and
// the watcher at the keyboard has no terminal to lend. The sysop's programs are
// then refused rather than run on nothing.
bool WatchProgramRefused();
// Around a program on that terminal: the watcher gives its terminal up first
// (the door waits a bounded time for that) and redraws it whole after.
void WatchProgramStarts();
void WatchProgramEnded();

// Where the answer to `fortuinv-watch --list` comes from (the door's session).
void SetWatchInfoSource(watch::NodeInfo (*source)());

}  // namespace platform
