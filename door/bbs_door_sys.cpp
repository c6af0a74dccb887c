// DOOR.SYS (GAP), 52 lines or 31 lines padded, from any BBS that writes it. The
// lines the door reads:
//    1 COMn: (COM0: is a local call)   15 security level
//    2 speed (5 the port's speed)      18 seconds left
//    4 node                            19 minutes left
//   10 name                            20 graphics: GR ANSI, NG none, 7E 7-bit
//   11 location                        21 screen length
//   36 alias                           42 time credits in minutes (52 lines)
// The caller's link is that of the COM port: TAVO_COMn or --link, else the
// standard streams, as every BBS on Linux runs a DOOR.SYS door. At the end the
// file as it is then goes back whole, in its own line ends and number of lines,
// with the minutes left on lines 18 and 19 and, in a 52-line file, the minutes
// won added to line 42: Synchronet sets the caller's minute bank to that line.
#include "door/bbs_log.h"
#include "door/bbs_types.h"
#include "door/drop_file_caller.h"
#include "door/drop_file_check.h"
#include "door/drop_file_place.h"
#include "door/drop_files.h"
#include "door/minutes.h"
#include "platform/files.h"
#include "platform/link.h"
#include "util/text.h"

namespace {

enum DoorSysLine : std::size_t {
    kComPort = 1,
    kSpeed = 2,
    kNode = 4,
    kPortSpeed = 5,
    kName = 10,
    kLocation = 11,
    kSecurity = 15,
    kSecondsLeft = 18,
    kMinutesLeft = 19,
    kGraphics = 20,
    kScreenLength = 21,
    kAlias = 36,
    kTimeCredits = 42,
};
constexpr std::size_t kFullLength = 52;
// Line 42 as a BBS keeps it: an unsigned 32-bit count of minutes.
constexpr long long kMaxTimeCredits = 4294967295LL;

// "COM2:" -> 2; COM0:, a port no TAVO_COM variable can name, or no COM line: 0.
std::uint8_t ComPortOf(const DropFileLines& file) {
    std::string line = UpCaseText(DropFileText(file, kComPort));
    if (!line.starts_with("COM")) return 0;
    std::optional<long long> n = ParseDropFileNumber(std::string_view(line).substr(3));
    if (!n || *n < 0 || *n > 255) return 0;
    return static_cast<std::uint8_t>(*n);
}

std::optional<CallerTerminal> TerminalOf(const DropFileLines& file) {
    std::string g = UpCaseText(DropFileText(file, kGraphics));
    if (g.empty()) return std::nullopt;
    if (g == "NG" || g == "7E") return CallerTerminal::Plain;
    return CallerTerminal::Ansi;  // GR, and RIP, whose terminals take ANSI
}

bool DetectDoorSys() {
    const FoundDropFile& found = LocateDropFile();
    if (found.kind != DropFileKind::DoorSys) return false;
    const DropFileLines& file = found.content;

    DropFileCaller caller;
    caller.realName = DropFileText(file, kName);
    caller.alias = DropFileText(file, kAlias);
    caller.location = DropFileText(file, kLocation);
    caller.security = DropFileNumber(file, kSecurity);
    caller.minutesLeft = DropFileNumber(file, kMinutesLeft);
    if (!caller.minutesLeft) {
        if (std::optional<long long> seconds = DropFileNumber(file, kSecondsLeft))
            caller.minutesLeft = *seconds / 60;
    }
    caller.terminal = TerminalOf(file);
    caller.screenLength = DropFileNumber(file, kScreenLength);
    caller.node = DropFileNumber(file, kNode);
    caller.baud = DropFileNumber(file, kSpeed);
    if (caller.baud.value_or(0) <= 0) caller.baud = DropFileNumber(file, kPortSpeed);
    session.comPort = ComPortOf(file);
    caller.remote = session.comPort != 0;
    if (caller.remote) {
        auto port = static_cast<unsigned>(session.comPort - 1);
        platform::SetDropFileLink(port, "stdio");
        CheckStandardStreams("DOOR.SYS", port);
    }
    FillSessionFromDropFile(caller);
    if (session.comPort == 0 && Get(session.exitInfo, exitinfo::baudRate) != 0) session.comPort = 1;
    return true;
}

void SetLine(DropFileLines& file, std::size_t n, long long value) {
    if (n <= file.lines.size()) file.lines[n - 1].text = std::to_string(value);
}

[[noreturn]] void DoorSysUnwritable(const std::string& path) {
    DropFileUnwritable(platform::FullPath(path));
}

void WriteNothing(const std::string& path, std::string_view why) {
    LogLine("DOOR.SYS at " + platform::FullPath(path) + " " + std::string(why) +
            ": the minutes left do not go back.");
}

void WriteBackDoorSys() {
    const FoundDropFile& found = LocateDropFile();
    // The BBS or a sysop's tool may have replaced the file during the call: the
    // door's lines go into the file as it is now, every other line as it stands.
    DropFileLines file;
    switch (ReadDropFileLines(found.path, &file)) {
        case DropFileRead::Ok:
            break;
        case DropFileRead::Missing:
            return WriteNothing(found.path, "is gone");
        case DropFileRead::Unreadable:
            DoorSysUnwritable(found.path);
        case DropFileRead::TooLarge:
            return WriteNothing(found.path, "is no DOOR.SYS any more (over 64 KB)");
    }
    if (std::string wrong = DropFileLineWrong(DropFileKind::DoorSys, file); !wrong.empty())
        return WriteNothing(found.path, "is no DOOR.SYS any more: " + wrong);

    long long minutes = Get(session.exitInfo, exitinfo::timeLimit);
    SetLine(file, kSecondsLeft, minutes * 60);
    SetLine(file, kMinutesLeft, minutes);
    // A call that neither won nor lost leaves line 42 as the BBS wrote it.
    if (file.lines.size() >= kFullLength && NetMinutesWon() != 0) {
        long long credits = DropFileNumber(file, kTimeCredits).value_or(0) + NetMinutesWon();
        SetLine(file, kTimeCredits, HeldMinutes(credits, 0, kMaxTimeCredits));
    }

    // Only into the file the BBS gave: the deny-all open is the check that it is
    // still there and ours to write; the new text then replaces it whole.
    platform::DosFile check;
    if (platform::OpenFile(check, found.path, platform::Access::ReadWrite,
                           platform::Share::DenyAll) != platform::kDosOk) {
        DoorSysUnwritable(found.path);
    }
    std::string bytes = JoinDropFileLines(file);
    bool inPlace = false;
    int result = platform::ReplaceFile(check.path, bytes.data(), bytes.size(), &inPlace);
    platform::CloseFile(check);
    if (result == platform::kDosDiskFull) return ReportKeptWhole(platform::FullPath(found.path));
    if (result != platform::kDosOk) DoorSysUnwritable(found.path);
    if (inPlace) LogWrittenInPlace(platform::FullPath(found.path));
}

}  // namespace

BbsTypeEntry DoorSysBbsType() {
    return {DetectDoorSys, WriteBackDoorSys, "DOOR.SYS"};
}
