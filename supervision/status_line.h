// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

#include <cstdint>

void ShowStatusPage(int n);
std::uint8_t CallerAge();
