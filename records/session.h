// The one process-wide record of this caller's visit. Parts of the door read and
// change its fields directly; there is one thread, so nothing is locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/node_records.h"

enum class BbsKind : std::uint8_t { RemoteAccess = 0, OtherBbs = 1, Undetected = 2 };

struct BbsTypeEntry {
    bool (*detect)() = nullptr;
    void (*writeBack)() = nullptr;
    std::string name;  // text [16]
};

struct SessionRecord {
    // Start-up state and detection results.
    bool doorActive = false;
    BbsKind bbsKind = BbsKind::Undetected;
    std::int16_t bbsIndex = 0;
    std::int16_t bbsTypeCount = 0;
    std::vector<BbsTypeEntry> bbsTable = std::vector<BbsTypeEntry>(1);
    std::string doorOptions;
    bool configRaRead = false;
    bool modemRaRead = false;
    bool dorInfoRead = false;
    bool exitInfoRead = false;
    bool exitInfoWritten = false;
    void (*savedExitHandler)() = nullptr;

    // Paths; directories that end in a separator end in one backslash.
    std::string programDir;
    std::string startDir;
    std::string startDirSlash;
    std::string systemDir;
    std::string exitInfoPath;

    // Caller, line and terminal.
    bool localMode = false;
    std::uint8_t comPort = 0;
    std::uint8_t nodeNumber = 1;
    // The node came from the caller's own UserOn.BBS entry; until then node 1 is
    // only a default, and no node file is written, shown or deleted for it.
    bool nodeKnown = false;
    // The UserDoes file this door wrote (empty: none); the only one it removes.
    std::string activityPath;
    std::int32_t userOnIndex = 0;
    UserOnRecord userOnEntry;
    bool ansiEnabled = true;
    bool avatarEnabled = false;
    bool remoteOutputOff = false;
    bool clockPaused = false;
    bool statusLineFrozen = false;
    bool desqviewPresent = false;
    std::uint16_t videoSegment = 0xB800;
    // What the game gave and took in this call: every prize won, less 5 per card.
    // The BBSes other than RemoteAccess get it back (door/bbs_*.cpp).
    std::int32_t gameMinutesNet = 0;

    // The caller's text resources.
    std::string shellStartText;
    std::string shellEndText;
    LanguageRecord languageEntry;
    platform::DosFile languageFile;
    std::uint16_t languageTextCount = 0;

    // Application hooks.
    void (*externalRunHook)(const std::string& program, const std::string& params) = nullptr;
    void (*sendCharHook)(std::uint8_t ch) = nullptr;
    void (*timeWarningHook)(std::uint16_t minutesLeft) = nullptr;
    bool (*idleWarningHook)(std::uint16_t idleMinutes) = nullptr;

    // Byte images of the BBS files.
    ExitInfoImage exitInfo;
    ConfigRaImage configRa;
    ModemRaImage modemRa;
};

extern SessionRecord session;

// Flag set as text: eight characters from bit 0 up, "X" for a set bit, "-" for a clear one.
std::string FlagSetText(std::uint8_t flags);
// The caller's first name: userName up to the first space (the whole name without one).
std::string CallerFirstName();
// The caller's last name: everything after the first space (the whole name without one).
std::string CallerLastName();
