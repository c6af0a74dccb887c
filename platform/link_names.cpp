// Which link a FOSSIL port is: the command line, the TAVO_COM variables, the
// drop file and the default device, in that order.
#include <map>

#include "platform/env.h"
#include "platform/link.h"
#include "platform/link_backend.h"

namespace platform {
namespace {

// The setters leave the choices of the command line and the drop file here, and LinkNameForPort
// reads them when a link is opened, so a later change does not touch a link already open.
std::string commandLineLink;
std::map<unsigned, std::string> dropFileLinks;

}  // namespace

std::optional<std::string> LinkNameForPort(unsigned port) {
    // Variables count from 1 and devices from 0: port 0 reads TAVO_COM1 and falls back to
    // /dev/ttyS0.
    if (port > 254) return std::nullopt;
    if (!commandLineLink.empty()) return commandLineLink;
    std::optional<std::string> name = GetEnv("TAVO_COM" + std::to_string(port + 1));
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
    // An empty value takes the entry out, so the port falls back to its default device instead of
    // an empty name.
    if (value.empty()) {
        dropFileLinks.erase(port);
    } else {
        dropFileLinks[port] = std::move(value);
    }
}

InheritedDescriptor CheckInheritedDescriptor(int fd) {
    // Asked first, because a closed number would also be classified as Other.
    if (!link_detail::DescriptorValid(fd)) return InheritedDescriptor::NotOpen;
    if (link_detail::ClassifyDescriptor(fd) == link_detail::DescriptorKind::Other)
        return InheritedDescriptor::NeitherSocketNorTty;
    return InheritedDescriptor::Usable;
}

}  // namespace platform
