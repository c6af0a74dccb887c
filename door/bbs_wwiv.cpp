// WWIV. Its DOOR32.SYS gives the time left on line 9 in seconds, not minutes, and
// a socket door gets the raw telnet stream. WWIV reads nothing back from the
// door: the game charges and pays within the call only.
#include "door/bbs_types.h"
#include "door/door32_sys.h"

namespace {

bool DetectWwiv() {
    if (!Door32IdHas("WWIV")) return false;
    TakeDoor32(Door32TimeUnit::Seconds, Door32Socket::Telnet);
    return true;
}

}  // namespace

BbsTypeEntry WwivBbsType() {
    return {DetectWwiv, NoWriteBack, "WWIV"};
}
