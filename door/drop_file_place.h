// Where the BBS left its text drop file: the path on the command line (a file,
// or the directory holding it), else the start directory. Where a directory holds
// both DOOR32.SYS and DOOR.SYS, the one written last. Found and read once; every
// BBS type's detect asks here.
#pragma once

#include <string>

#include "door/drop_file_lines.h"

enum class DropFileKind { None, Door32Sys, DoorSys };

struct FoundDropFile {
    DropFileKind kind = DropFileKind::None;
    std::string path;  // as found (a DOS or Linux path)
    std::string dir;   // the directory it is in, ending in a separator
    DropFileLines content;
    // Which of the two was taken and why, where a directory held both; else empty.
    std::string choice;
};

// The drop file, read. A path on the command line that names nothing, a file that
// cannot be read and one far too big to be a drop file end the program with a
// message (HaltOnDropFile).
const FoundDropFile& LocateDropFile();
// Logs which file was taken where a directory held both (once the caller's node,
// which the log line names, is known).
void LogDropFileChoice();
// A RemoteAccess node directory (CONFIG.RA or EXITINFO.BBS in it) on the command
// line becomes the start directory, where RemoteAccess is looked for first.
// Called before the start directory is taken.
void EnterNodeDirectoryGiven();
// Forgets what was found (tests).
void ForgetDropFile();
