// What the door says after " ■ No BBS system detected, halting !": where it
// looked and for which files, so that a sysop can tell what is missing.
#pragma once

#include <string>
#include <vector>

// The lines, without line ends: CONFIG.RA in the start directory and in RA,
// then DOOR32.SYS and DOOR.SYS in the start directory or at the argument.
std::vector<std::string> WhereTheDoorLooked();
// The lines on standard error, when that is a channel of its own (a BBS's log,
// a shell's terminal): the sysop's screen shows the halt message alone, as
// RemoteAccess has it.
void ReportWhereTheDoorLooked();
