// stdio: the caller is the door's standard input and output.
#include <sys/socket.h>

#include "platform/link/link_backend.h"

namespace platform::link_detail {
namespace {

bool OpenStdio(LinkChannel& link, const std::string&) {
    if (!DescriptorValid(0) || !DescriptorValid(1)) return false;
    link.in = Descriptor{0, ClassifyDescriptor(0), true};
    link.out = Descriptor{1, ClassifyDescriptor(1), true};
    link.inherited = true;
    if (link.in.kind == DescriptorKind::Tty) {
        SetRawMode(link, 0);
        link.modemLines = ProbeModemLines(0);
    }
    return true;
}

void HangUpStdio(LinkChannel& link) {
    if (link.in.fd < 0) return;
    RestoreMode(link, link.in.fd);
    for (const Descriptor* d : {&link.in, &link.out}) {
        if (d->kind == DescriptorKind::Socket) shutdown(d->fd, SHUT_RDWR);
    }
    // The numbers 0 and 1 stay taken (by /dev/null), so no later open lands on them.
    ReplaceWithNull(0);
    ReplaceWithNull(1);
    link.hungUp = true;
}

void ReleaseStdio(LinkChannel& link) {
    if (link.in.fd < 0) return;
    RestoreMode(link, link.in.fd);
    link.in.fd = -1;
    link.out.fd = -1;
}

}  // namespace

const LinkBackEnd stdioBackEnd{"stdio", OpenStdio, CopyBytes, CopyByte, HangUpStdio, ReleaseStdio};

}  // namespace platform::link_detail
