// Standard error as a channel of its own: a BBS that keeps a door's standard
// error in its log gets the door's halt and fatal messages there too.
#pragma once

#include <string_view>

namespace platform {

// True when standard error is open and is neither the sysop's terminal nor the
// caller's link (where the message is shown already, or would reach the caller).
bool StandardErrorIsOwnChannel();
// The message on standard error, when that is a channel of its own: code page
// 437 text in the locale's characters, a line for each of its lines, no bells.
void ReportOnStandardError(std::string_view cp437Text);
// A line of the door's own (a path, a system error) as it is, on the same terms.
void WarnOnStandardError(std::string_view line);

}  // namespace platform
