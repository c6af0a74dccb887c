// A session as the door has it during a visit, for the benches that send
// output through the console device: no keys, a page-10 status line, minutes
// enough for any run.
#pragma once

namespace bench {

// The session record, local screen, terminal emulation, control codes, console
// and watch state reset; `localMode` false sends to the caller's link. The
// bench opens the link (if any) and installs the console device itself.
void ResetOutputSession(bool localMode, bool avatar);

}  // namespace bench
