// The command-line reading every tool does alike; each tool still says its own
// usage and its own errors.
#pragma once

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "util/build_version.h"

namespace toolargs {

// The whole of `text` as a number from low to high; nothing when it is not one.
inline std::optional<int> WholeNumber(const std::string& text, int low, int high) {
    try {
        std::size_t used = 0;
        int v = std::stoi(text, &used);
        if (used == text.size() && v >= low && v <= high) return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// --help and --version, answered on standard output with exit code 0; any
// other argument is left to the tool.
inline void AnswerHelpOrVersion(const std::string& arg, std::string_view tool,
                                std::string_view usage, std::string_view help) {
    if (arg == "--help" || arg == "-h") {
        std::cout << usage << help;
        std::exit(0);
    }
    if (arg == "--version" || arg == "-V") {
        std::cout << ToolVersionLine(tool);
        std::exit(0);
    }
}

}  // namespace toolargs
