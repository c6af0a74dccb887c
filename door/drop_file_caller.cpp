#include "door/drop_file_caller.h"

#include "door/command_line.h"
#include "door/drop_file_place.h"
#include "door/exit.h"
#include "door/halt_message.h"
#include "door/session.h"
#include "platform/inherited_descriptors.h"
#include "platform/link.h"

namespace {

constexpr std::uint8_t kAnsiBit = 0x08;    // userAttribute
constexpr std::uint8_t kAvatarBit = 0x02;  // userAttribute2
constexpr std::uint8_t kSummaryPage = 1;

long long Held(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}

}  // namespace

void FillSessionFromDropFile(const DropFileCaller& caller) {
    ExitInfoImage& x = session.exitInfo;
    // BBS callers know each other by alias: it goes into the shared top ten and
    // onto the sysop's screen, the real name only where there is no alias (or
    // first, when the sysop asks for it with --real-names).
    const std::string& first = commandLine.realNames ? caller.realName : caller.alias;
    const std::string& second = commandLine.realNames ? caller.alias : caller.realName;
    std::string name = !first.empty()    ? first
                       : !second.empty() ? second
                                         : std::string(kDefaultCallerName);
    Set(x, exitinfo::userName, name);
    Set(x, exitinfo::userHandle, caller.alias);
    Set(x, exitinfo::userLocation, caller.location);
    Set(x, exitinfo::userSecurity,
        static_cast<std::uint16_t>(Held(caller.security.value_or(kDefaultSecurity), 0, 65535)));

    // Minutes used today are not in these files: the count starts with this call.
    // A file that says 0 gets 1, as EXITINFO.BBS does.
    long long minutes = caller.minutesLeft.value_or(kDefaultMinutes);
    Set(x, exitinfo::timeLimit, static_cast<std::uint16_t>(Held(minutes, 1, kMaxMinutes)));
    Set(x, exitinfo::userElapsed, 0);

    CallerTerminal terminal = caller.terminal.value_or(CallerTerminal::Ansi);
    // An AVATAR terminal takes ANSI too (text files in .ANS are shown to it).
    Set(x, exitinfo::userAttribute, terminal == CallerTerminal::Plain ? 0 : kAnsiBit);
    Set(x, exitinfo::userAttribute2, terminal == CallerTerminal::Avatar ? kAvatarBit : 0);

    long long lines = caller.screenLength.value_or(0);
    Set(x, exitinfo::userScreenLength,
        static_cast<std::uint16_t>(lines <= 0 ? kDefaultScreenLength : Held(lines, 1, 255)));
    Set(x, exitinfo::userLanguage, 1);
    Set(x, exitinfo::statusLinePage, kSummaryPage);

    long long baud = Held(caller.baud.value_or(0), 0, kMaxBaud);
    // A caller on a socket or a line is no local call, whatever speed is written.
    if ((caller.remote || !platform::CommandLineLink().empty()) && baud == 0)
        baud = kRemoteBaudWhenUnknown;
    if (!caller.remote && platform::CommandLineLink().empty()) baud = 0;
    Set(x, exitinfo::baudRate, static_cast<std::uint16_t>(baud));

    long long node = caller.node.value_or(1);
    session.nodeNumber = static_cast<std::uint8_t>(node < 1 ? 1 : Held(node, 1, 255));

    session.ansiEnabled = terminal != CallerTerminal::Plain;
    session.avatarEnabled = terminal == CallerTerminal::Avatar;
    LogDropFileChoice();
}

void HaltOnDropFile(const std::string& line) {
    HaltAtStartUp(" \xFE " + line + "\r\n");
}

void CheckCallerDescriptor(const char* fileName, int fd) {
    std::string which = std::string(fileName) + ": descriptor " + std::to_string(fd) + " is ";
    switch (platform::CheckInheritedDescriptor(fd)) {
        case platform::InheritedDescriptor::Usable:
            return;
        case platform::InheritedDescriptor::NotOpen:
            HaltOnDropFile(which + "not open, halting !");
        case platform::InheritedDescriptor::NeitherSocketNorTty:
            HaltOnDropFile(which + "neither a socket nor a terminal, halting !");
        case platform::InheritedDescriptor::SocketWithoutCaller:
            HaltOnDropFile(which + "a socket without a caller, halting !");
    }
}

void CheckStandardStreams(const char* fileName, unsigned port) {
    if (platform::LinkNameForPort(port) != "stdio") return;
    for (int fd : {0, 1}) {
        if (!platform::WasInherited(fd))
            HaltOnDropFile(std::string(fileName) + ": descriptor " + std::to_string(fd) +
                           " is not open, halting !");
    }
}
