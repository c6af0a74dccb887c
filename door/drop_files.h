// EXITINFO.BBS and DORINFO1.DEF, and the caller's node from UserOn.BBS.
#pragma once

#include <string>

void ReadExitInfo();
void WriteExitInfo();
void ReadDorInfo();
// A BBS file the door cannot write back (`path` as the sysop finds it): the
// message, once, and the end of the program.
[[noreturn]] void DropFileUnwritable(const std::string& path);

// Whether the node lookup of ReadDorInfo found the caller in UserOn.BBS. Without an
// entry, userOnIndex 0 is only a default and may be another node's record, so
// RewriteUserOnEntry leaves the file alone. Start-up state is false.
bool UserOnEntryFound();
void SetUserOnEntryFound(bool found);  // for start-up's reset and for tests
