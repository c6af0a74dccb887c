// New files made beside a final name before they are renamed over it. A
// temporary is created exclusively (never through a link planted under its
// name), readable by its owner alone until the rename, and named
// ".NAME.HOST-PID-RANDOM" so that a later run can tell whose it is.
#pragma once

#include <string>

namespace platform {

struct TempFile {
    int fd = -1;
    std::string path;
};

// Creates a temporary for `target` (a resolved Linux path) in the target's
// directory. Returns 0 or an errno value (EACCES when the directory takes no
// new file).
int MakeTempBeside(const std::string& target, TempFile& temp);

// Removes the temporaries of `target` left by writers that are gone: one made
// on this machine by a process that no longer exists, or one made on another
// machine sharing the directory a day ago or more. A running node's file is
// never touched.
void RemoveStaleTemps(const std::string& target);

// The directory part and the name part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace platform
