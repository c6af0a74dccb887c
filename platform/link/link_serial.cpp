// A serial device or a pseudo-terminal named by its path.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/link/link_backend.h"

namespace platform::link_detail {
namespace {

bool OpenPath(LinkChannel& link, const std::string& path) {
    if (path.empty()) return false;
    // Not our controlling terminal, and no wait for carrier in open itself.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (ClassifyDescriptor(fd) != DescriptorKind::Tty) {
        close(fd);
        return false;
    }
    link.in = Descriptor{fd, DescriptorKind::Tty, false};
    link.out = link.in;
    link.inherited = false;
    SetRawMode(link, fd);
    link.modemLines = ProbeModemLines(fd);
    return true;
}

void HangUpPath(LinkChannel& link) {
    if (link.in.fd < 0) return;
    if (link.modemLines) {
        int dtr = TIOCM_DTR;
        ioctl(link.in.fd, TIOCMBIC, &dtr);
        return;
    }
    // A pseudo-terminal has no DTR: letting go of our side is the hang-up.
    RestoreMode(link, link.in.fd);
    close(link.in.fd);
    link.in.fd = -1;
    link.out.fd = -1;
    link.hungUp = true;
}

void ReleasePath(LinkChannel& link) {
    if (link.in.fd < 0) return;
    RestoreMode(link, link.in.fd);
    close(link.in.fd);
    link.in.fd = -1;
    link.out.fd = -1;
}

}  // namespace

const LinkBackEnd serialBackEnd{"serial", OpenPath, CopyBytes, CopyByte, HangUpPath, ReleasePath};

}  // namespace platform::link_detail
