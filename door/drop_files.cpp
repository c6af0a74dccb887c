#include "door/drop_files.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "door/bbs_log.h"
#include "door/exit.h"
#include "door/halt_message.h"
#include "door/session.h"
#include "platform/files.h"
#include "texts/dates.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::kDosOk;
using platform::Share;

constexpr std::size_t kDorInfoLineMax = 80;
constexpr const char* kLineEnd = "\r\n";  // a console line ends as under DOS

bool userOnEntryFound = false;

std::string DorInfoPath() {
    bool multiLine = Get(session.configRa, configra::multiLine) != 0;
    return (multiLine ? session.startDirSlash : session.systemDir) + "DorInfo1.Def";
}

// DORINFO1.DEF names the port on line 4 as COMn. A file with fewer lines or a
// shorter line 4 names no port, and the value already held stays.
void ReadPortFromDorInfo() {
    DosFile file;
    if (platform::OpenFile(file, DorInfoPath(), Access::Read, Share::Compat) != kDosOk) return;
    std::string line;
    int lines = 0;
    while (lines < 4 && platform::ReadTextLine(file, line, kDorInfoLineMax)) ++lines;
    platform::CloseFile(file);
    if (lines == 4 && line.size() >= 4) {
        session.comPort = static_cast<std::uint8_t>(static_cast<std::uint8_t>(line[3]) - '0');
    }
    session.dorInfoRead = true;
}

// The caller's node is the line byte of the last UserOn.BBS record bearing the
// caller's exact name. A trailing partial record is no record.
void FindCallerNode() {
    userOnEntryFound = false;
    session.nodeKnown = false;
    DosFile file;
    std::string path = session.systemDir + "UserOn.BBS";
    if (platform::OpenFile(file, path, Access::Read, Share::DenyNone) != kDosOk) return;

    const std::string name = Get(session.exitInfo, exitinfo::userName);
    UserOnRecord record;
    for (std::int32_t index = 0;; ++index) {
        std::size_t got = 0;
        if (platform::ReadBlock(file, record.bytes.data(), UserOnRecord::kSize, &got) != kDosOk ||
            got != UserOnRecord::kSize) {
            break;
        }
        if (Get(record, useron::name) == name) {
            session.userOnEntry = record;
            session.nodeNumber = Get(record, useron::line);
            session.userOnIndex = index;
            userOnEntryFound = true;
            session.nodeKnown = session.nodeNumber != 0;  // RemoteAccess counts lines from 1
        }
    }
    platform::CloseFile(file);
}

// Appends to `bytes` what the open file holds beyond one record.
bool ReadTailAfterRecord(DosFile& file, std::string& bytes) {
    std::uint32_t size = 0;
    if (platform::FileSize(file, &size) != kDosOk) return false;
    if (size <= ExitInfoImage::kSize) return true;
    std::string tail(size - ExitInfoImage::kSize, '\0');
    std::size_t got = 0;
    if (platform::SeekFile(file, ExitInfoImage::kSize) != kDosOk ||
        platform::ReadBlock(file, tail.data(), tail.size(), &got) != kDosOk)
        return false;
    tail.resize(got);
    bytes += tail;
    return true;
}

[[noreturn]] void ExitInfoUnreadable() {
    ShowHaltMessage(std::string("\xFE Error opening EXITINFO.BBS! (READ)") + kLineEnd);
    EndProgram(0);
}

}  // namespace

bool UserOnEntryFound() {
    return userOnEntryFound;
}
void SetUserOnEntryFound(bool found) {
    userOnEntryFound = found;
}

// The message stands once: a failed write before an external program ends the
// door, and the exit handler's second try fails the same way.
void DropFileUnwritable(const std::string& path) {
    static bool shown = false;
    if (!shown) {
        shown = true;
        ShowHaltMessage("Error while opening: " + path + " (Write)" + kLineEnd +
                        "Please check this out and run again." + kLineEnd + "\a\a\a");
    }
    EndProgram(0);
}

void ReadExitInfo() {
    if (session.bbsKind != BbsKind::RemoteAccess && !session.exitInfoWritten) return;

    DosFile file;
    if (platform::OpenFile(file, session.exitInfoPath, Access::Read, Share::DenyWrite) != kDosOk) {
        ExitInfoUnreadable();
    }
    // A shorter file leaves the rest of the image as it was. The bytes go into a
    // copy first: a read that breaks off must not leave a half-new image that the
    // exit handler would then write back over the BBS's file.
    ExitInfoImage image = session.exitInfo;
    std::size_t got = 0;
    int result = platform::ReadBlock(file, image.bytes.data(), ExitInfoImage::kSize, &got);
    platform::CloseFile(file);
    if (result != kDosOk) ExitInfoUnreadable();
    session.exitInfo = image;

    if (Get(session.exitInfo, exitinfo::timeLimit) == 0)
        Set(session.exitInfo, exitinfo::timeLimit, 1);
    session.ansiEnabled = (Get(session.exitInfo, exitinfo::userAttribute) & 0x08) != 0;
    session.avatarEnabled = (Get(session.exitInfo, exitinfo::userAttribute2) & 0x02) != 0;
    session.exitInfoRead = true;
}

void WriteExitInfo() {
    if (!session.exitInfoRead) return;

    // The deny-all open is the check that the BBS's file is there and ours to
    // write; the new record then replaces it whole, so a failure on the way
    // leaves the old file complete rather than a short one.
    DosFile file;
    if (platform::OpenFile(file, session.exitInfoPath, Access::ReadWrite, Share::DenyAll) !=
        kDosOk) {
        DropFileUnwritable(session.exitInfoPath);
    }
    Set(session.exitInfo, exitinfo::timeOfCreation, TimeNow());
    // The record is record 0: what a longer file holds after it stays.
    std::string bytes(session.exitInfo.bytes.begin(), session.exitInfo.bytes.end());
    if (!ReadTailAfterRecord(file, bytes)) {
        platform::CloseFile(file);
        DropFileUnwritable(session.exitInfoPath);
    }
    bool inPlace = false;
    int result = platform::ReplaceFile(file.path, bytes.data(), bytes.size(), &inPlace);
    platform::CloseFile(file);
    if (result == platform::kDosDiskFull) {
        ReportKeptWhole(file.path);
        return;
    }
    if (result != kDosOk) DropFileUnwritable(session.exitInfoPath);
    if (inPlace) LogWrittenInPlace(file.path);
    session.exitInfoWritten = true;
}

void ReadDorInfo() {
    ReadPortFromDorInfo();
    if (session.bbsKind == BbsKind::RemoteAccess) FindCallerNode();
}
