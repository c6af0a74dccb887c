// How often a piece of text stands in a larger one, for tests that count
// messages or prompts in what a side received.
#pragma once

#include <cstddef>
#include <string_view>

// The places of `part` in `text`, none overlapping another; 0 for an empty part.
inline std::size_t CountOf(std::string_view text, std::string_view part) {
    if (part.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}
