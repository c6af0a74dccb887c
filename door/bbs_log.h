// Lines in the BBS's own system log.
#pragma once

#include <string_view>

void LogLine(std::string_view message);
