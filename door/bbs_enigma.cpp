// ENiGMA½. Its DOOR32.SYS comes with CR LF; the caller is on the standard streams
// (io: stdio, comm type 0 with handle -1) or on a port it listens on, which the
// door connects back to (io: socket, "--link tcp:127.0.0.1:{srvPort}"). A socket
// named in the file speaks telnet. ENiGMA½ reads nothing back from the door.
#include "door/bbs_types.h"
#include "door/door32_sys.h"

namespace {

bool DetectEnigma() {
    if (!Door32IdHas("ENiGMA")) return false;
    TakeDoor32(Door32TimeUnit::Minutes, Door32Socket::Telnet);
    return true;
}

}  // namespace

BbsTypeEntry EnigmaBbsType() {
    return {DetectEnigma, NoWriteBack, "ENiGMA"};
}
