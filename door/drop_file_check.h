// Whether a text drop file is the kind it is taken for: a DOOR32.SYS starts with
// its comm type (0, 1 or 2), a DOOR.SYS with its port (COMn:). Anything else (an
// EXITINFO.BBS, a DORINFO1.DEF, random bytes) is no drop file the door can play on.
#pragma once

#include <string>

#include "door/drop_file_place.h"

// "" for a file of that kind; else what is wrong, naming the line
// ("line 1 (telnet) is not 0, 1 or 2").
std::string DropFileLineWrong(DropFileKind kind, const DropFileLines& content);
