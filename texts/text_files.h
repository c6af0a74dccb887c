// Text files shown to the caller in the best format the terminal takes, page by page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern bool displayRunning;
extern std::uint8_t runningDisplayPaging;

// Result: 0 shown to the end, 1 no file, 2 stopped at the prompt, else the stop key.
std::uint8_t ShowTextFile(std::string_view name, std::string_view stopKeys, std::uint8_t paging);
