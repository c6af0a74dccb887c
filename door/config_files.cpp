#include "door/config_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "door/halt_message.h"
#include "platform/files/files.h"
#include "records/session.h"
#include "util/text.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::kDosOk;
using platform::Share;

constexpr const char* kLineEnd = "\r\n";  // a console line ends as under DOS
constexpr std::uint16_t kLowestVersion = 0x0200;

// The BBS's files are looked for in the start directory first, then under the
// second name (in the system directory). Read only, denying others write access.
bool OpenFirstOf(DosFile& file, const std::string& first, const std::string& second) {
    if (platform::OpenFile(file, first, Access::Read, Share::DenyWrite) == kDosOk) return true;
    return platform::OpenFile(file, second, Access::Read, Share::DenyWrite) == kDosOk;
}

// Reads up to `n` bytes over the start of `dst`; a shorter file leaves the rest
// as it was. A read error after the open counts as the end of the file.
void ReadOver(DosFile& file, std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    platform::ReadBlock(file, dst, n, &got);
}

// The download limit field of a LIMITS.RA record for a connection speed.
std::size_t DownloadLimitOffset(std::uint16_t baudRate) {
    struct SpeedOffset {
        std::uint16_t speed;
        std::size_t offset;
    };
    // 31200 and 33600 were added late, at odd offsets after the reserved bytes.
    static constexpr SpeedOffset kTable[] = {
        {0, 26},     {300, 4},    {1200, 6},   {2400, 8},   {4800, 10},  {7200, 12},  {9600, 14},
        {12000, 16}, {14400, 18}, {16800, 20}, {19200, 22}, {21600, 38}, {24000, 40}, {26400, 42},
        {28800, 44}, {31200, 63}, {33600, 65}, {38400, 24}, {57600, 46},
    };
    for (const SpeedOffset& entry : kTable) {
        if (entry.speed == baudRate) return entry.offset;
    }
    return 48;
}

}  // namespace

void ReadConfigFiles() {
    DosFile file;
    if (OpenFirstOf(file, session.startDirSlash + "Config.Ra", session.systemDir + "Config.RA")) {
        ReadOver(file, session.configRa.bytes.data(), ConfigRaImage::kSize);
        platform::CloseFile(file);
        session.configRaRead = true;
    } else {
        ShowHaltMessage(std::string(" \xFE Error opening CONFIG.RA!") + kLineEnd);
    }

    session.systemDir = WithBackslash(Get(session.configRa, configra::systemPath));
    if (Get(session.configRa, configra::multiLine) == 0) {
        // An empty system path means the current directory, as DOS expands it.
        std::string full = platform::FullPath(session.systemDir.empty() ? "." : session.systemDir);
        if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '/';
        session.exitInfoPath = full + "EXITINFO.BBS";
    }

    if (Get(session.configRa, configra::version) < kLowestVersion) {
        session.bbsKind = BbsKind::Undetected;
        return;
    }

    if (OpenFirstOf(file, session.startDirSlash + "Modem.Ra", session.systemDir + "Modem.RA")) {
        ReadOver(file, session.modemRa.bytes.data(), ModemRaImage::kSize);
        platform::CloseFile(file);
        session.modemRaRead = true;
    } else {
        std::cout << "\xFE Error opening MODEM.RA" << kLineEnd << std::flush;
    }
}

void ApplySecurityLimits(std::uint16_t newLevel) {
    DosFile file;
    if (OpenFirstOf(file, session.startDirSlash + "LIMITS.RA", session.systemDir + "LIMITS.RA")) {
        // The first record with the highest level not above the new one; a
        // trailing partial record is not a record and is passed over.
        LimitsRecord chosen;
        LimitsRecord record;
        for (;;) {
            std::size_t got = 0;
            if (platform::ReadBlock(file, record.bytes.data(), LimitsRecord::kSize, &got) !=
                    kDosOk ||
                got != LimitsRecord::kSize) {
                break;
            }
            std::uint16_t level = Get(record, limitsra::security);
            if (level > Get(chosen, limitsra::security) && level <= newLevel) chosen = record;
        }
        platform::CloseFile(file);

        std::int32_t minutes = Get(chosen, limitsra::minutesPerDay);
        std::int32_t elapsed = Get(session.exitInfo, exitinfo::userElapsed);
        // A negative minutes-used count could push the difference past a word;
        // it is held at the most a word takes instead of wrapping to a few minutes.
        std::int32_t left =
            minutes > elapsed ? std::min<std::int32_t>(minutes - elapsed, 0xFFFF) : 1;
        Set(session.exitInfo, exitinfo::timeLimit, static_cast<std::uint16_t>(left));

        std::size_t offset = DownloadLimitOffset(Get(session.exitInfo, exitinfo::baudRate));
        Set(session.exitInfo, exitinfo::downloadLimit, LoadU16(&chosen.bytes[offset]));
    }
    Set(session.exitInfo, exitinfo::userSecurity, newLevel);
}
