// Which link a FOSSIL port is: the command line, the TAVO_COM variables, the
// drop file and the default device, in that order.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/env.h"
#include "platform/link.h"
#include "platform/link_backend.h"

namespace platform {
namespace {

// Picks the link name for a port and, when a link does not open, works out a message saying why.
// The command line and the drop file store their choices in the two variables here, and
// LinkNameForPort reads them on each call, so they must be set before the name is asked for.
// LinkOpenFailure resolves the same name again and examines the descriptor or path behind it.
std::string commandLineLink;
std::map<unsigned, std::string> dropFileLinks;

}  // namespace

std::optional<std::string> LinkNameForPort(unsigned port) {
    // Ports count from 0 but names from 1: port 0 reads TAVO_COM1 and falls back to /dev/ttyS0,
    // and 254 is the last, TAVO_COM255.
    if (port > 254) return std::nullopt;
    // A command line link answers for every port in range, whatever its number.
    if (!commandLineLink.empty()) return commandLineLink;
    std::optional<std::string> name = GetEnv("TAVO_COM" + std::to_string(port + 1));
    // A variable that is present wins even when its value is empty; LinkOpenFailure has a message
    // for that.
    if (name) return name;
    if (auto chosen = dropFileLinks.find(port); chosen != dropFileLinks.end())
        return chosen->second;
    return "/dev/ttyS" + std::to_string(port);
}

void SetCommandLineLink(std::string value) {
    commandLineLink = std::move(value);
}

const std::string& CommandLineLink() {
    return commandLineLink;
}

void SetDropFileLink(unsigned port, std::string value) {
    // An empty value removes the entry, so the port falls back to the default device.
    if (value.empty()) {
        dropFileLinks.erase(port);
    } else {
        dropFileLinks[port] = std::move(value);
    }
}

// Applies the same tests in the same order as AdoptInherited, but changes nothing on the
// descriptor and names the test that failed.
InheritedDescriptor CheckInheritedDescriptor(int fd) {
    if (!link_detail::DescriptorValid(fd)) return InheritedDescriptor::NotOpen;
    switch (link_detail::ClassifyDescriptor(fd)) {
        case link_detail::DescriptorKind::Other:
            return InheritedDescriptor::NeitherSocketNorTty;
        case link_detail::DescriptorKind::Socket:
            if (!link_detail::SocketHasCaller(fd)) return InheritedDescriptor::SocketWithoutCaller;
            return InheritedDescriptor::Usable;
        case link_detail::DescriptorKind::Tty:
            return InheritedDescriptor::Usable;
    }
    return InheritedDescriptor::Usable;
}

namespace {

// Returns an empty string when the checks find nothing wrong. With socketOnly set, a terminal is
// refused too.
std::string DescriptorFailure(const std::string& name, const std::string& digits, bool socketOnly) {
    int fd = link_detail::ParseDescriptorNumber(digits);
    if (fd < 0) return name + ": not a descriptor number";
    switch (CheckInheritedDescriptor(fd)) {
        case InheritedDescriptor::NotOpen:
            return name + ": not an open descriptor";
        case InheritedDescriptor::NeitherSocketNorTty:
            return name + (socketOnly ? ": not a socket" : ": neither a socket nor a terminal");
        case InheritedDescriptor::SocketWithoutCaller:
            return name + ": a socket without a caller (listening, unconnected or UDP)";
        case InheritedDescriptor::Usable:
            break;
    }
    // CheckInheritedDescriptor calls a terminal usable, so a link that needs a socket has to ask
    // for the kind again.
    if (socketOnly && link_detail::ClassifyDescriptor(fd) != link_detail::DescriptorKind::Socket)
        return name + ": not a socket";
    return "";
}

// Goes from the broadest cause to the narrowest: missing, not a character device, no read and
// write permission. If all of these pass, only the general message is left.
std::string PathFailure(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        // A word that is no file and no kind of link is most likely a mistyped one.
        if (errno == ENOENT && name.find('/') == std::string::npos)
            return name + ": not a link; see --help";
        return name + ": " + std::strerror(errno);
    }
    if (!S_ISCHR(st.st_mode)) return name + ": not a terminal device";
    if (access(name.c_str(), R_OK | W_OK) != 0) return name + ": " + std::strerror(errno);
    return name + ": cannot be opened as a terminal";
}

}  // namespace

std::string LinkOpenFailure(unsigned port) {
    std::optional<std::string> name = LinkNameForPort(port);
    // Port 255, for example, has no name and is reported as COM256.
    if (!name) return "COM" + std::to_string(port + 1) + ": no link can name this port";
    if (*name == "stdio") {
        if (!link_detail::DescriptorValid(0)) return "stdio: standard input is not open";
        if (!link_detail::DescriptorValid(1)) return "stdio: standard output is not open";
        return "";
    }
    // The prefix is cut off before parsing, so "fd:12" passes "12" on, while the full name is kept
    // for the message.
    if (name->starts_with("fd:")) return DescriptorFailure(*name, name->substr(3), false);
    if (name->starts_with("telnet:")) return DescriptorFailure(*name, name->substr(7), true);
    // tcp: and unix: back ends have said why themselves.
    if (name->starts_with("tcp:") || name->starts_with("unix:")) return "";
    if (name->empty()) return "an empty link; see --help";
    return PathFailure(*name);
}

}  // namespace platform
