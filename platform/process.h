// Running another program as DOS ran one from a command tail: fork and exec,
// no shell in between, the door waiting until it is done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The parameter text split at runs of blanks (spaces and tabs); never an empty argument.
std::vector<std::string> SplitArguments(std::string_view params);

// The program file a name stands for: a bare name (no separator, no drive) is
// looked up on PATH; anything else goes through the DOS-path resolver. Empty
// when there is no executable file of that name.
std::string FindProgram(std::string_view name);

// The descriptor of an inherited link for COM<comNumber> (TAVO_COMn = fd:N or
// telnet:N), or -1 when that link is not an inherited descriptor.
int InheritedLinkFd(int comNumber);

// Runs the program with the arguments and waits for it. Its standard input,
// output and error are the sysop's terminal, given back in its original mode
// for the time (and redrawn after); headless, a pseudo-terminal of its own (its
// controlling terminal, in a session of its own) relayed to the watcher at the
// keyboard, or /dev/null when nobody watches; every other descriptor
// of the door is closed in it except `keepFd` (when not -1), which stays open
// under the same number. While it runs the keys that would interrupt it do not
// end the door; an end signal for the door stops the program first.
// The program runs in a process group of its own (holding the terminal's
// keyboard while it runs, when the door has it). SIGINT or SIGQUIT for the door
// lets it finish and then ends the door; any other end request stops the group
// first. Returns the program's exit status, or -1 when it could not be started.
int RunProgram(std::string_view program, const std::vector<std::string>& args, int keepFd);

// Ends what the programs run by the door left running in their groups (a
// script's background child): asked to end, then killed after a moment.
void EndProgramGroups();
// The same at once, inside a signal handler.
void EndProgramGroupsFromSignal();

}  // namespace platform
