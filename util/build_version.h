// The build's version as --version shows it.
#pragma once

#include <string>
#include <string_view>

// "1.0.0, git 675167f" in a build from a git checkout, "1.0.0" without git.
std::string BuildVersion();
// The --version line of a program of this project: "serve-door (Fortuinvenster) 1.0.0, git ...".
std::string ToolVersionLine(std::string_view program);
