// Any other BBS that writes DOOR32.SYS (ENiGMA½, Magicka, Maximus NG, EleBBS,
// ...). Apart from Synchronet they hand a socket door the raw telnet stream, so
// that is taken here too; TAVO_COM1 or --link names another link. No BBS reads
// DOOR32.SYS back, so it is never written.
//
// ENiGMA½ has no type of its own: line 4 is the board's name, not the
// software's, and it writes comm type 2 with handle -1 whether the door is to
// use its standard streams or connect back to a port, so nothing in the file
// or the environment tells it apart, and the link always comes from --link.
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
