// Messages that end the door (a start-up halt, a fatal error).
#pragma once

#include <string_view>

// On the local screen, where the sysop sees it, and on standard error when that
// is a channel of its own, so that a BBS that logs a door's standard error keeps it.
void ShowHaltMessage(std::string_view text);
// Why a halt came about, as a line of the door's own (a link and what is wrong
// with it): on standard error and in the log. Nothing for an empty reason.
void ReportHaltReason(std::string_view reason);
// A halt before the call began: the message as above, then the end. Under
// RemoteAccess that is exit code 0, as ever. Under the other BBSes the message
// goes into the log too and the exit code is 1, so that the BBS sees a door that
// failed rather than a call that ended; their drop file stays as it was written.
// A reason follows the message as ReportHaltReason gives it.
[[noreturn]] void HaltAtStartUp(std::string_view text, std::string_view reason = {});
