/*
 * Supplies the watch socket with this node's state through callbacks, and each answer is built
 * afresh from the session and callerDoing.
 */
#include "door/watch_info.h"

#include <string>

#include "door/bbs_log.h"
#include "door/drop_file_place.h"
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

void LogWatchPlace(const std::string& note) {
    LogLine(note);
}

}  // namespace

void InstallWatchInfo() {
    // Only the function is handed over: DoorInit calls this before the exit info is read.
    platform::SetWatchInfoSource(CurrentNodeInfo);
    platform::SetWatchPlaceReporter(LogWatchPlace);
}

// DoorStartUp calls this after DetectBbs, since the BBS kind decides the directory; for a kind
// other than these two, dir stays empty.
void PlaceWatchSocket() {
    std::string dir;
    if (session.bbsKind == BbsKind::OtherBbs) {
        dir = LocateDropFile().dir;
    } else if (session.bbsKind == BbsKind::RemoteAccess) {
        dir = DirectoryOf(session.exitInfoPath);
    }
    platform::WatchSetHome(dir, session.nodeNumber);
}

void SetCallerDoing(std::string_view doing) {
    callerDoing = std::string(doing);
}
