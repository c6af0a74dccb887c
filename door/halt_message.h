// Messages that end the door (a start-up halt, a fatal error).
#pragma once

#include <string_view>

// On the local screen, where the sysop sees it, and on standard error when that
// is a channel of its own, so that a BBS that logs a door's standard error keeps it.
void ShowHaltMessage(std::string_view text);
