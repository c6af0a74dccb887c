// Inside the caller's link: the descriptors, the back ends that each kind of link
// is, and the helpers they share. Nothing outside platform/link_*.cpp (and their
// tests) includes this.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::link_detail {

enum class DescriptorKind : std::uint8_t { Tty, Socket, Other };

struct Descriptor {
    int fd = -1;
    DescriptorKind kind = DescriptorKind::Other;
    // An inherited descriptor shares its open file description with the BBS, so
    // it is made non-blocking only for the length of each of the door's own calls.
    bool sharedWithBbs = false;
};

// The telnet input filter: commands, option negotiations and subnegotiations are
// removed, IAC IAC is one 0xFF and CR NUL is CR. A subnegotiation is dropped up
// to its IAC SE however long it runs: none of it is ever the caller's keys.
enum class TelnetState : std::uint8_t {
    Data,            // the caller's bytes
    AfterCr,         // a CR was delivered; a NUL after it is padding
    Command,         // after IAC
    Option,          // after IAC WILL/WONT/DO/DONT: the option byte
    Subnegotiation,  // after IAC SB, up to IAC SE
    SubnegotiationIac,
};
struct TelnetDecoder {
    TelnetState state = TelnetState::Data;
};
// Feeds one byte from the wire; true when it yields a byte of the caller in *out.
bool TelnetDecodeByte(TelnetDecoder& decoder, std::uint8_t b, std::uint8_t* out);

struct LinkChannel {
    Descriptor in;
    Descriptor out;           // the same descriptor as `in`, except for stdio
    bool inherited = false;   // left open at release, unless the door hung up
    bool modemLines = false;  // TIOCMGET answers: DCD and DTR are real
    bool hungUp = false;      // the door shut the link (DTR lowered without modem lines)
    bool lost = false;        // the other side went away, or a write failed
    // The other side closed, but what it sent before is still being read: as on a
    // modem line, the caller's last bytes come before the carrier drops.
    bool peerClosed = false;
    bool rawModeSet = false;
    termios savedMode{};
    // TCP_NODELAY as an inherited TCP socket had it before the door set it; -1
    // when the door did not set it (not TCP, or the door's own socket).
    int savedNoDelay = -1;
    TelnetDecoder telnet;
};

// One kind of link. Everything else (buffers, status, waits) is common.
struct LinkBackEnd {
    const char* name;
    // Takes the link; `arg` is the path, or the text after "fd:" / "telnet:".
    bool (*open)(LinkChannel& link, const std::string& arg);
    // Wire bytes to the caller's bytes; returns how many were put in `out`
    // (never more than n).
    std::size_t (*decode)(LinkChannel& link, const std::uint8_t* in, std::size_t n,
                          std::uint8_t* out);
    // One of the door's bytes as wire bytes (at most 2); returns how many.
    std::size_t (*encode)(std::uint8_t b, std::uint8_t* out);
    // Lowering DTR: disconnect the caller.
    void (*hangUp)(LinkChannel& link);
    // The FOSSIL release.
    void (*release)(LinkChannel& link);
};

extern const LinkBackEnd serialBackEnd;  // a path
extern const LinkBackEnd fdBackEnd;      // fd:N
extern const LinkBackEnd telnetBackEnd;  // telnet:N
extern const LinkBackEnd stdioBackEnd;   // stdio
extern const LinkBackEnd tcpBackEnd;     // tcp:HOST:PORT
extern const LinkBackEnd unixBackEnd;    // unix:PATH

// Shared by the back ends (link_descriptor.cpp).
DescriptorKind ClassifyDescriptor(int fd);
// Open, and handed over by the BBS rather than opened by the door itself.
bool DescriptorValid(int fd);
// A connected stream socket: not listening, not unconnected, not UDP.
bool SocketHasCaller(int fd);
// "12" -> 12; anything but plain decimal digits naming a descriptor number -> -1.
int ParseDescriptorNumber(const std::string& text);
// Raw mode: 8 data bits, no echo, no translation, no software flow control, no
// hang-up on close (releasing the port must not drop the line); speed untouched.
void SetRawMode(LinkChannel& link, int fd);
void RestoreMode(LinkChannel& link, int fd);
bool ProbeModemLines(int fd);
// A TCP socket sends each write at once (TCP_NODELAY): an answer must not wait
// behind Nagle's algorithm for the caller's delayed acknowledgement. Any other
// descriptor is left alone. Returns the setting the socket had (0 or 1), -1 when
// it is not a TCP socket or cannot be set.
int SetNoDelayIfTcp(int fd);
// Puts /dev/null under the descriptor number, so the caller's side is let go
// while the number stays taken.
void ReplaceWithNull(int fd);
// Plain copies for the links that carry bytes unchanged.
std::size_t CopyBytes(LinkChannel& link, const std::uint8_t* in, std::size_t n, std::uint8_t* out);
std::size_t CopyByte(std::uint8_t b, std::uint8_t* out);
// Adopts an inherited socket or tty: raw mode for a tty, modem lines probed.
bool AdoptInherited(LinkChannel& link, int fd);
// Lowering DTR on an inherited descriptor: DTR on a line with modem lines, else
// a socket is shut down and a tty let go.
void HangUpInherited(LinkChannel& link);
// Release of an inherited descriptor: the mode it had comes back; closed only
// after a hang-up.
void ReleaseInherited(LinkChannel& link);
// A connection the door made itself (tcp:, unix:): lowering DTR shuts it down,
// and the release closes it.
void HangUpOwnSocket(LinkChannel& link);
void ReleaseOwnSocket(LinkChannel& link);

// Reads/writes without waiting; -1 with errno EAGAIN when nothing could be done.
long ReadSome(const Descriptor& d, std::uint8_t* buf, std::size_t n);
long WriteSome(const Descriptor& d, const std::uint8_t* buf, std::size_t n);

}  // namespace platform::link_detail
