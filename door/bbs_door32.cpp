// Any other BBS that writes DOOR32.SYS (Magicka, Maximus NG, EleBBS, ...). Apart
// from Synchronet they hand a socket door the raw telnet stream, so that is
// taken here too; TAVO_COM1 or --link names another link. No BBS reads DOOR32.SYS
// back, so it is never written.
#include "door/bbs_types.h"
#include "door/door32_sys.h"

namespace {

bool DetectDoor32() {
    if (!FoundDoor32()) return false;
    TakeDoor32(Door32TimeUnit::Minutes, Door32Socket::Telnet);
    return true;
}

}  // namespace

BbsTypeEntry Door32BbsType() {
    return {DetectDoor32, NoWriteBack, "DOOR32.SYS"};
}
