#include "door/drop_file_place.h"

#include <optional>

#include "door/bbs_log.h"
#include "door/command_line.h"
#include "door/drop_file_caller.h"
#include "door/drop_file_check.h"
#include "door/session.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr const char* kDoor32Name = "DOOR32.SYS";
constexpr const char* kDoorSysName = "DOOR.SYS";

std::optional<FoundDropFile> found;

bool EndsInSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string BaseName(const std::string& path) {
    return path.substr(DirectoryOf(path).size());
}

std::string DisplayName(const FoundDropFile& f) {
    return f.kind == DropFileKind::DoorSys ? kDoorSysName : kDoor32Name;
}

// A path as the sysop finds it on his system.
std::string Shown(const std::string& path) {
    return platform::FullPath(path);
}

// The drop file in `dir` (which ends in a separator). BBSes never delete the
// drop files of earlier doors, so where both names are there the one written
// last is this call's; written at the same moment, DOOR32.SYS.
std::optional<FoundDropFile> LookIn(const std::string& dir) {
    auto in = [&](DropFileKind kind) {
        FoundDropFile f;
        f.kind = kind;
        f.path = dir + (kind == DropFileKind::DoorSys ? kDoorSysName : kDoor32Name);
        f.dir = dir;
        return f;
    };
    bool door32 = platform::FileExists(dir + kDoor32Name);
    bool doorSys = platform::FileExists(dir + kDoorSysName);
    if (door32 && doorSys) {
        std::int64_t door32At = platform::FileWrittenAt(dir + kDoor32Name).value_or(0);
        std::int64_t doorSysAt = platform::FileWrittenAt(dir + kDoorSysName).value_or(0);
        FoundDropFile f =
            in(doorSysAt > door32At ? DropFileKind::DoorSys : DropFileKind::Door32Sys);
        f.choice = "DOOR32.SYS and DOOR.SYS both in " + Shown(dir) + ": read " + DisplayName(f) +
                   ", the one written last.";
        return f;
    }
    if (door32) return in(DropFileKind::Door32Sys);
    if (doorSys) return in(DropFileKind::DoorSys);
    return std::nullopt;
}

// A file given by a name of its own: DOOR.SYS starts with its COM port.
DropFileKind KindOfNamedFile(const std::string& path, const DropFileLines& content) {
    std::string base = UpCaseText(BaseName(path));
    if (base == kDoor32Name) return DropFileKind::Door32Sys;
    if (base == kDoorSysName) return DropFileKind::DoorSys;
    std::string first = UpCaseText(DropFileText(content, 1));
    return first.starts_with("COM") ? DropFileKind::DoorSys : DropFileKind::Door32Sys;
}

void ReadContent(FoundDropFile& f) {
    switch (ReadDropFileLines(f.path, &f.content)) {
        case DropFileRead::Ok:
            return;
        case DropFileRead::Missing:
            HaltOnDropFile("No drop file at " + Shown(f.path) + ", halting !");
        case DropFileRead::Unreadable:
            HaltOnDropFile("Error opening " + Shown(f.path) + "! (READ)");
        case DropFileRead::TooLarge:
            HaltOnDropFile(DisplayName(f) + " is over 64 KB: " + Shown(f.path) + ", halting !");
    }
}

// A file that is not the drop file it is taken for ends the call before it begins.
void CheckKind(const FoundDropFile& f) {
    std::string wrong = DropFileLineWrong(f.kind, f.content);
    if (wrong.empty()) return;
    std::string name = UpCaseText(BaseName(f.path));
    std::string kind =
        name == kDoor32Name || name == kDoorSysName ? DisplayName(f) : "DOOR32.SYS or DOOR.SYS";
    HaltOnDropFile(Shown(f.path) + " is no " + kind + ": " + wrong + ", halting !");
}

FoundDropFile Locate() {
    const std::string& given = commandLine.dropFilePath;
    if (given.empty()) {
        // The start directory in full: startDirSlash is a counted string, cut at 255.
        std::string start = session.startDir.empty() ? std::string() : session.startDir + "/";
        std::optional<FoundDropFile> here = LookIn(start);
        if (!here) return {};
        ReadContent(*here);
        CheckKind(*here);
        return *here;
    }
    std::string asDir = EndsInSeparator(given) ? given : given + "/";
    if (std::optional<FoundDropFile> inDir = LookIn(asDir)) {
        ReadContent(*inDir);
        CheckKind(*inDir);
        return *inDir;
    }
    // A directory without either file names no drop file, with or without its separator.
    if (platform::FileExists(asDir) || !platform::FileExists(given)) {
        HaltOnDropFile("No DOOR32.SYS or DOOR.SYS at " + Shown(given) + ", halting !");
    }
    FoundDropFile f;
    f.kind = DropFileKind::Door32Sys;
    f.path = given;
    f.dir = DirectoryOf(given);
    ReadContent(f);
    f.kind = KindOfNamedFile(given, f.content);
    CheckKind(f);
    return f;
}

}  // namespace

const FoundDropFile& LocateDropFile() {
    if (!found) found = Locate();
    return *found;
}

void LogDropFileChoice() {
    const FoundDropFile& f = LocateDropFile();
    if (!f.choice.empty()) LogLine(f.choice);
}

void EnterNodeDirectoryGiven() {
    const std::string& given = commandLine.dropFilePath;
    if (given.empty()) return;
    std::string asDir = EndsInSeparator(given) ? given : given + "/";
    if (!platform::FileExists(asDir)) return;
    if (!platform::FileExists(asDir + "Config.RA") && !platform::FileExists(asDir + "ExitInfo.BBS"))
        return;
    if (platform::ChangeDirectory(given) != platform::kDosOk) return;
    // The directory is the start directory now; a relative path would name another.
    commandLine.dropFilePath.clear();
}

void ForgetDropFile() {
    found.reset();
}
