// telnet:N, an inherited socket that speaks telnet. The BBS negotiated the
// session's options before the door started, so the door answers no negotiation
// (a refusal could undo the BBS's echo and binary modes); it only keeps them out
// of the caller's keys.
#include "platform/link_backend.h"

namespace platform::link_detail {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kNul = 0;

bool Deliver(std::uint8_t b, std::uint8_t* out) {
    *out = b;
    return true;
}

bool OnData(TelnetDecoder& d, std::uint8_t b, std::uint8_t* out) {
    if (b == kIac) {
        d.state = TelnetState::Command;
        return false;
    }
    if (b == kCr) d.state = TelnetState::AfterCr;
    return Deliver(b, out);
}

bool OnAfterCr(TelnetDecoder& d, std::uint8_t b, std::uint8_t* out) {
    d.state = TelnetState::Data;
    if (b == kNul) return false;
    return OnData(d, b, out);
}

bool OnCommand(TelnetDecoder& d, std::uint8_t b, std::uint8_t* out) {
    if (b == kIac) {
        d.state = TelnetState::Data;
        return Deliver(kIac, out);
    }
    if (b >= kWill && b <= kDont) {
        d.state = TelnetState::Option;
    } else if (b == kSb) {
        d.state = TelnetState::Subnegotiation;
    } else {
        // NOP, GA, AYT, ... and a stray IAC before an ordinary byte: both dropped.
        d.state = TelnetState::Data;
    }
    return false;
}

bool OnOption(TelnetDecoder& d, std::uint8_t, std::uint8_t*) {
    d.state = TelnetState::Data;
    return false;
}

bool OnSubnegotiation(TelnetDecoder& d, std::uint8_t b, std::uint8_t*) {
    if (b == kIac) d.state = TelnetState::SubnegotiationIac;
    return false;
}

bool OnSubnegotiationIac(TelnetDecoder& d, std::uint8_t b, std::uint8_t* out) {
    if (b == kSe) {
        d.state = TelnetState::Data;
        return false;
    }
    if (b == kIac) {  // an escaped 0xFF inside the subnegotiation
        d.state = TelnetState::Subnegotiation;
        return false;
    }
    // Any other command ends the unterminated subnegotiation and counts as itself.
    return OnCommand(d, b, out);
}

std::size_t DecodeTelnet(LinkChannel& link, const std::uint8_t* in, std::size_t n,
                         std::uint8_t* out) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (TelnetDecodeByte(link.telnet, in[i], &out[count])) ++count;
    }
    return count;
}

std::size_t EncodeTelnet(std::uint8_t b, std::uint8_t* out) {
    out[0] = b;
    if (b != kIac) return 1;
    out[1] = kIac;
    return 2;
}

bool OpenTelnet(LinkChannel& link, const std::string& arg) {
    int fd = ParseDescriptorNumber(arg);
    if (!DescriptorValid(fd) || ClassifyDescriptor(fd) != DescriptorKind::Socket) return false;
    link.telnet = TelnetDecoder{};
    return AdoptInherited(link, fd);
}

}  // namespace

bool TelnetDecodeByte(TelnetDecoder& d, std::uint8_t b, std::uint8_t* out) {
    switch (d.state) {
        case TelnetState::Data:
            return OnData(d, b, out);
        case TelnetState::AfterCr:
            return OnAfterCr(d, b, out);
        case TelnetState::Command:
            return OnCommand(d, b, out);
        case TelnetState::Option:
            return OnOption(d, b, out);
        case TelnetState::Subnegotiation:
            return OnSubnegotiation(d, b, out);
        case TelnetState::SubnegotiationIac:
            return OnSubnegotiationIac(d, b, out);
    }
    return false;
}

const LinkBackEnd telnetBackEnd{"telnet",     OpenTelnet,      DecodeTelnet,
                                EncodeTelnet, HangUpInherited, ReleaseInherited};

}  // namespace platform::link_detail
