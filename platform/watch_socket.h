// The watch socket: a headless door's sysop console for fortuinv-watch.
//
// A Unix-domain socket (never a TCP port), mode 0600, by default fortuinv.watch
// beside the drop file (the node's own directory), or fortuinv.N.watch for node
// N when another node's door answers there or the directory cannot take it;
// TAVO_WATCH names another path (or a directory to put it in), TAVO_WATCH=off
// opens none. A door with a sysop terminal opens one only
// when TAVO_WATCH names it. Only the door's own user and root are let in.
//
// Watchers see the local screen as cells and type as the sysop: the first one
// attached has the keyboard, the others only look. The door never waits for a
// watcher: one that reads slowly is skipped and gets the whole screen when it
// has caught up. With nobody attached the socket costs one descriptor in the
// idle wait and nothing else.
#pragma once

#include <poll.h>

#include <functional>
#include <string>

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

// The sysop's programs of a headless door run on a pseudo-terminal of the
// door's, made their controlling terminal, that the watcher at the keyboard
// shows and types into. True when that watcher has a terminal to show it on.
bool WatchProgramRelayed();
// True when a program would run blind: the door is headless and watched, and
// the watcher at the keyboard has no terminal. The sysop's programs are then
// refused rather than run on nothing.
bool WatchProgramRefused();
// The size the program's terminal gets: the watcher's.
void WatchProgramSize(int& cols, int& rows);
// The program starts on the pseudo-terminal whose master side is `master` (the
// watch socket owns it from now on): the watcher clears its screen for it.
void WatchProgramStarts(int master);
// Relays the program's output to the watcher and the watcher's keys and size
// to the program until `programEnded` says it has ended (asked at least every
// 20 ms). A watcher that leaves hangs the program's terminal up.
void WatchRelay(const std::function<bool()>& programEnded);
// The pseudo-terminal is closed and every watcher gets the door's screen whole.
void WatchProgramEnded();

// Where the default socket goes: beside the drop file (its directory; empty for
// the start directory), under the node's own name when that cannot be. Opens it
// then when the door wants one.
void WatchSetHome(const std::string& dropFileDir, int node);
// Told where the socket went when it is not the first place (for the door's log).
void SetWatchPlaceReporter(void (*reporter)(const std::string& note));

// Where the answer to `fortuinv-watch --list` comes from (the door's session).
void SetWatchInfoSource(watch::NodeInfo (*source)());

}  // namespace platform
