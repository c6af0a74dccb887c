// The descriptors the BBS handed the door, noted before the door opens any of
// its own: a caller's handle that was closed must not turn out to be the door's
// watch socket or log file, which the kernel gives the lowest free number.
#pragma once

namespace platform {

// Notes which descriptors are open, then puts /dev/null under any of 0, 1 and 2
// that is closed, so that none of the door's own files becomes a standard stream.
void NoteInheritedDescriptors();
// Whether `fd` was open when the door started (before NoteInheritedDescriptors
// ran: whether it is open now).
bool WasInherited(int fd);

}  // namespace platform
