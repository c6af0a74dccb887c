// The BBS types beyond RemoteAccess, one file each (door/bbs_*.cpp), in the
// order their detect is asked: the DOOR32.SYS kinds, most particular first, then
// DOOR.SYS. RemoteAccess (entry 0) is detected before all of them.
#pragma once

#include "door/session.h"

BbsTypeEntry SynchronetBbsType();
BbsTypeEntry WwivBbsType();
BbsTypeEntry MysticBbsType();
BbsTypeEntry Door32BbsType();
BbsTypeEntry DoorSysBbsType();

// The write-back of the BBSes that read nothing back from the door.
void NoWriteBack();

// Enters them in the BBS type table after entry 0 and sets bbsTypeCount.
void RegisterBbsTypes();

// The minutes the game gave and took in this call, for the BBSes that take them
// back: every prize won, less 5 per card.
std::int32_t NetMinutesWon();
