// fd:N, a connected socket or tty inherited from the BBS.
#include "platform/link/link_backend.h"

namespace platform::link_detail {
namespace {

bool OpenDescriptor(LinkChannel& link, const std::string& arg) {
    return AdoptInherited(link, ParseDescriptorNumber(arg));
}

}  // namespace

const LinkBackEnd fdBackEnd{"fd",     OpenDescriptor,  CopyBytes,
                            CopyByte, HangUpInherited, ReleaseInherited};

}  // namespace platform::link_detail
