// Where in the code a run-time error was raised, stable from build to build.
#pragma once

#include <cstdint>

// The code location of the call site: a hash of the file name in the upper four
// hex digits, the line in the lower four.
constexpr std::uint32_t CodeLocation(const char* file, int line) {
    std::uint32_t h = 2166136261u;
    for (const char* p = file; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
    return (h & 0xFFFF0000u) | static_cast<std::uint32_t>(line & 0xFFFF);
}
#define TAVO_CODE_LOCATION CodeLocation(__FILE_NAME__, __LINE__)
