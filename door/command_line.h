// The door's command line. RemoteAccess starts it with none; the BBSes of today
// pass the drop file's place and sometimes the caller's link.
//
//   fortuinv [--link VALUE] [--charset NAME] [--real-names] [DROPFILE | DIRECTORY]
//
// Options and the one path may come in any order; "--" ends the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
    // The drop file the BBS names (Synchronet's %f), or the directory it is in;
    // empty: the start directory.
    std::string dropFilePath;
    // The caller's link as TAVO_COM1 takes it; empty: none given.
    std::string link;
    // The caller's character set (Synchronet's %>) as TAVO_CALLER_CHARSET takes
    // it; judged at start-up, where an unknown name is logged. Empty: none given.
    std::string charset;
    // The caller's name from a DOOR32.SYS or DOOR.SYS: the real name first, the
    // alias only where there is none. Default: the alias first.
    bool realNames = false;
};

extern CommandLine commandLine;

enum class CommandLineAction { Run, Help, Version, Error };

struct CommandLineResult {
    CommandLineAction action = CommandLineAction::Run;
    CommandLine values;
    std::string error;  // one line, for standard error
};

// Reads the arguments after the program name. Nothing else is looked at or changed.
CommandLineResult ParseCommandLine(const std::vector<std::string_view>& args);

// The texts of --help and --version, each ending in a line end.
std::string CommandLineHelpText();
std::string VersionText();

// For main, before anything of the door runs: parses argv into `commandLine`.
// --help and --version print their text and end with 0; a bad command line is
// one line on standard error and exit code 2, with nothing touched.
void TakeCommandLine(int argc, char** argv);
