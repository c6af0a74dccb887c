// Lines in the BBS's own system log.
#pragma once

#include <string_view>

void LogLine(std::string_view message);
// A BBS file that had to be written over in place (its directory takes no new file).
void LogWrittenInPlace(std::string_view path);
// A BBS file that could not be written whole (kDosDiskFull): the old one is kept.
// Said on the sysop's screen (and standard error) and in the log; the door goes on.
void ReportKeptWhole(std::string_view path);
