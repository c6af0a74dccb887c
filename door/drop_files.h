// EXITINFO.BBS and DORINFO1.DEF, and the caller's node from UserOn.BBS.
#pragma once

void ReadExitInfo();
void WriteExitInfo();
void ReadDorInfo();

// Whether the node lookup of ReadDorInfo found the caller in UserOn.BBS. Without an
// entry, userOnIndex 0 is only a default and may be another node's record, so
// RewriteUserOnEntry leaves the file alone. Start-up state is false.
bool UserOnEntryFound();
void SetUserOnEntryFound(bool found);  // for start-up's reset and for tests
