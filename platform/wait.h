// Idle waiting: until the sysop's terminal or the caller's link has input, or one tick.
#pragma once

namespace platform {
// The caller's link registers its descriptor here (-1 for none), while its input
// is being read: a descriptor with unread input ends every wait at once.
void SetLinkWaitFd(int fd);
// Shows the local screen, then returns when input is waiting on the terminal or
// the link, or after about 55 ms.
void WaitForInputOrTick();
}  // namespace platform
