/*
 * Answers the node query with a snapshot built from the session at call time; only the activity
 * text is kept here, until replaced.
 */
#include "door/watch_info.h"

#include <string>

#include "door/session.h"
#include "platform/watch_socket.h"
#include "util/text.h"

namespace {

std::string callerDoing = "starting the door";

platform::watch::NodeInfo CurrentNodeInfo() {
    platform::watch::NodeInfo info;
    info.node = session.nodeNumber;
    info.caller = Trim(Get(session.exitInfo, exitinfo::userName));
    info.minutesLeft = Get(session.exitInfo, exitinfo::timeLimit);
    info.doing = callerDoing;
    return info;
}

}  // namespace

void InstallWatchInfo() {
    // Passes the function, not a result, so installing it before the caller is known works.
    platform::SetWatchInfoSource(CurrentNodeInfo);
}

void SetCallerDoing(std::string_view doing) {
    callerDoing = std::string(doing);
}
