// Running external programs with asterisk codes in their command lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

void RunExternal(std::string_view commandLine);
// The command line after substitution of the asterisk codes, and what it asked for.
struct ExternalCommand {
    std::string line;
    bool keepPort = false;   // *H
    bool useHook = false;    // *M
    bool clearChat = false;  // *#
    // Where the caller's name (*F, *L) went into the line: [first, last) pairs.
    // The caller chooses that text, so it may be an argument but never the program.
    std::vector<std::pair<std::size_t, std::size_t>> callerText;
};
ExternalCommand SubstituteCommandCodes(std::string_view commandLine);

// The line split as DOS took a command tail: leading spaces dropped, the program
// up to the next space, that space dropped, the rest the parameter text.
struct CommandSplit {
    std::string program;
    std::string params;
    std::size_t programStart = 0;  // where the program name lies in the line
    std::size_t programEnd = 0;
};
CommandSplit SplitCommandLine(std::string_view line);
