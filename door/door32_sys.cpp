/*
 * Turns a located DOOR32.SYS into a filled session and a link for the caller. TakeDoor32 gathers
 * the lines into a DropFileCaller, hands that to FillSessionFromDropFile, then derives the link
 * from comm type and handle and has it checked. It dereferences the result of FoundDoor32
 * untested, so a caller must know beforehand that a DOOR32.SYS was found.
 */
#include "door/door32_sys.h"

#include "door/drop_file_caller.h"
#include "door/drop_file_place.h"
#include "door/session.h"
#include "platform/link.h"
#include "util/text.h"

namespace {

enum Door32Line : std::size_t {
    kCommType = 1,
    kHandle = 2,
    kBaud = 3,
    kBbsId = 4,
    kRealName = 6,
    kAlias = 7,
    kSecurity = 8,
    kTimeLeft = 9,
    kEmulation = 10,
    kNode = 11,
};

enum class CommType { Local = 0, Serial = 1, Socket = 2 };

constexpr unsigned kCom1 = 0;  // the FOSSIL port the caller is on

// Anything but 1 or 2 is taken as 0: the caller, if any, is on the standard streams.
CommType CommTypeOf(const DropFileLines& file) {
    std::optional<long long> n = DropFileNumber(file, kCommType);
    if (n == 1) return CommType::Serial;
    if (n == 2) return CommType::Socket;
    return CommType::Local;
}

std::optional<CallerTerminal> TerminalOf(const DropFileLines& file) {
    std::optional<long long> n = DropFileNumber(file, kEmulation);
    // Left unset, the terminal becomes ANSI in FillSessionFromDropFile.
    if (!n) return std::nullopt;
    if (*n == 0) return CallerTerminal::Plain;
    if (*n == 2) return CallerTerminal::Avatar;
    return CallerTerminal::Ansi;  // 1, and RIP and "max graphics" fall back to it
}

// The link is checked only where the drop file's choice is the one that counts.
void CheckHandle(long long handle, const std::string& linkName) {
    // With another link in force for the port, the handle goes unused, so a bad one must not halt
    // the door.
    if (platform::LinkNameForPort(kCom1) != linkName) return;
    // A missing handle arrives as -1 and halts here; the upper bound keeps the cast to int below
    // exact.
    if (handle < 0 || handle > 65535)
        HaltOnDropFile("DOOR32.SYS: line 2 (" + std::to_string(handle) +
                       ") is no descriptor (see --link), halting !");
    CheckCallerDescriptor("DOOR32.SYS", static_cast<int>(handle));
}

}  // namespace

const DropFileLines* FoundDoor32() {
    const FoundDropFile& f = LocateDropFile();
    return f.kind == DropFileKind::Door32Sys ? &f.content : nullptr;
}

bool Door32IdHas(std::string_view name) {
    const DropFileLines* file = FoundDoor32();
    if (!file) return false;
    return UpCaseText(DropFileText(*file, kBbsId)).find(UpCaseText(std::string(name))) !=
           std::string::npos;
}

void TakeDoor32(Door32TimeUnit unit, Door32Socket socket) {
    const DropFileLines& file = *FoundDoor32();
    CommType comm = CommTypeOf(file);
    std::optional<long long> baud = DropFileNumber(file, kBaud);

    DropFileCaller caller;
    caller.realName = DropFileText(file, kRealName);
    caller.alias = DropFileText(file, kAlias);
    caller.security = DropFileNumber(file, kSecurity);
    caller.minutesLeft = DropFileNumber(file, kTimeLeft);
    // Whole minutes, rounded down: 150 seconds give 2, and 59 give 0, which
    // FillSessionFromDropFile raises to 1.
    if (caller.minutesLeft && unit == Door32TimeUnit::Seconds) *caller.minutesLeft /= 60;
    caller.terminal = TerminalOf(file);
    caller.node = DropFileNumber(file, kNode);
    caller.baud = baud;
    caller.remote = comm != CommType::Local || baud.value_or(0) > 0;
    FillSessionFromDropFile(caller);

    session.comPort = caller.remote || !platform::CommandLineLink().empty() ? 1 : 0;
    std::string link;
    if (comm == CommType::Socket) {
        long long handle = DropFileNumber(file, kHandle).value_or(-1);
        link = (socket == Door32Socket::Telnet ? "telnet:" : "fd:") + std::to_string(handle);
        // Has to precede CheckHandle, which compares the name in force for the port with this one.
        // Handle 7 gives fd:7 or telnet:7.
        platform::SetDropFileLink(kCom1, link);
        CheckHandle(handle, link);
    } else if (comm == CommType::Local && caller.remote) {
        link = "stdio";
        platform::SetDropFileLink(kCom1, link);
        CheckStandardStreams("DOOR32.SYS", kCom1);
    }
}
