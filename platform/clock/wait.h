// Idle waiting: until the sysop's terminal or the caller's link has input, the
// link can take output that waits, or the time the door gave is up.
#pragma once

namespace platform {
// The caller's link registers its descriptor here (-1 for none), while its input
// is being read: a descriptor with unread input ends every wait at once.
void SetLinkWaitFd(int fd);
// Shows the local screen and hands the link the door's waiting output, then
// returns when input is waiting on the terminal or the link, or after
// `timeoutMs`. While output waits for the link the wait lasts at most a tick.
void WaitForInputOrTimeout(int timeoutMs);
// The same for at most one tick (about 55 ms).
void WaitForInputOrTick();
// Shows the local screen when a tick has passed since it was last shown, so the
// sysop watches long output as it goes; its cost is bounded per tick.
void ShowScreenIfTickPassed();
}  // namespace platform
