// What `fortuinv-watch --list` tells about this node: the caller, the minutes
// left and what the caller does now.
#pragma once

#include <string_view>

// Makes the session the answer of the watch socket's node query.
void InstallWatchInfo();
// The node's own directory (the drop file's) is where its watch socket goes.
void PlaceWatchSocket();
// What the caller does now, in a few words for the sysop's list.
void SetCallerDoing(std::string_view doing);
