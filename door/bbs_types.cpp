/*
 * Rebuilds the BBS type table behind entry 0 and supplies write-back helpers.
 */
#include "door/bbs_types.h"

void RegisterBbsTypes() {
    // Keeps entry 0 only, so a second call adds no duplicates.
    session.bbsTable.resize(1);
    for (BbsTypeEntry (*entry)() :
         {SynchronetBbsType, WwivBbsType, MysticBbsType, Door32BbsType, DoorSysBbsType}) {
        session.bbsTable.push_back(entry());
    }
    session.bbsTypeCount = static_cast<std::int16_t>(session.bbsTable.size() - 1);
}

void NoWriteBack() {}

std::int32_t NetMinutesWon() {
    return session.gameMinutesNet;
}
