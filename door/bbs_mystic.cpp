// Mystic. It hands a socket door the caller's raw telnet socket in DOOR32.SYS
// and reads nothing back from the door.
#include "door/bbs_types.h"
#include "door/door32_sys.h"

namespace {

bool DetectMystic() {
    if (!Door32IdHas("Mystic")) return false;
    TakeDoor32(Door32TimeUnit::Minutes, Door32Socket::Telnet);
    return true;
}

}  // namespace

BbsTypeEntry MysticBbsType() {
    return {DetectMystic, NoWriteBack, "Mystic"};
}
