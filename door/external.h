// Running external programs with asterisk codes in their command lines.
#pragma once

#include <string>
#include <string_view>

void RunExternal(std::string_view commandLine);
// The command line after substitution of the asterisk codes, and what it asked for.
struct ExternalCommand {
    std::string line;
    bool keepPort = false;   // *H
    bool useHook = false;    // *M
    bool clearChat = false;  // *#
};
ExternalCommand SubstituteCommandCodes(std::string_view commandLine);
