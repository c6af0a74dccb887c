// The caller's link: what the FOSSIL driver's port is on Linux. One link at a time.
//
// TAVO_COM<p+1> names the link of FOSSIL port p (COM1 is port 0); unset means the
// serial device /dev/ttyS<p>. Values: a path (serial device or pseudo-terminal),
// "fd:N" (an inherited socket or tty), "telnet:N" (an inherited telnet socket),
// "stdio" (the door's standard input and output), "tcp:HOST:PORT" (a connection
// the door makes to a port the BBS listens on; loopback only unless
// TAVO_TCP_ANY=1), "unix:PATH" (the same to a Unix-domain socket the BBS
// listens on). The command line's link stands above the variables, and a drop
// file's choice below them.
//
// Like a FOSSIL driver the link buffers both ways: the door's bytes wait in an
// output buffer that goes out without delay at every status call and every wait,
// and the caller's bytes are read into an input buffer only when it is empty, so
// that a caller typing ahead leaves the rest in the kernel.
//
// The caller's charset (caller_charset.h) is applied here and nowhere else: on
// the door's bytes before the back end encodes them, and on the caller's bytes
// after the back end has decoded them (telnet first, then UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

inline constexpr std::size_t kLinkOutputBufferSize = 4096;
inline constexpr std::size_t kLinkInputBufferSize = 512;

// The link of a port: the command line's link, else TAVO_COM<port+1>, else the
// drop file's choice, else the default device; nullopt for a port that no
// variable can name (above 254).
std::optional<std::string> LinkNameForPort(unsigned port);
// The caller's link given on the command line (--link): it names every port's
// link, above TAVO_COM<n>. Empty: none.
void SetCommandLineLink(std::string value);
const std::string& CommandLineLink();
// The link a drop file names for `port`, taken when neither the command line
// nor TAVO_COM<port+1> names one.
void SetDropFileLink(unsigned port, std::string value);

// What an inherited descriptor number is, before a link is made of it. A
// descriptor the door opened itself is not open as far as the caller goes; a
// socket that is listening, not connected or not a stream (UDP) has no caller.
enum class InheritedDescriptor { Usable, NotOpen, NeitherSocketNorTty, SocketWithoutCaller };
InheritedDescriptor CheckInheritedDescriptor(int fd);
// Why the link of `port` cannot be had, as one line that names it: "fd:9: not an
// open descriptor", "nonsense: not a link; see --help". Empty where the back end
// says why itself (tcp:), or nothing is wrong that can be seen from here.
std::string LinkOpenFailure(unsigned port);

// Opens (or adopts) the link of FOSSIL port `port`. False when it cannot be had.
// A link already open is released first. SIGPIPE is ignored from here on.
bool LinkOpen(unsigned port);
// Pushes what it can of the output, then closes the link; an inherited descriptor
// stays open for the BBS unless the door hung up.
void LinkRelease();
bool LinkIsOpen();

struct LinkStatus {
    bool carrier = false;
    bool dataReady = false;   // a byte of the caller waits in the input buffer
    bool outputEmpty = true;  // nothing in the door's buffer nor in the kernel's queue
};
// Pushes buffered output without waiting, reads the caller's bytes when the input
// buffer is empty, and reports.
LinkStatus LinkPoll();
// The same for the door's heartbeat, which runs before every character of some
// output: the kernel is asked only when a look is due (a millisecond since the
// last one, a wait that saw the link ready, or the caller's bytes read last time
// all taken); otherwise the report is what the link last learnt.
LinkStatus LinkPollIfDue();
// A wait saw the link ready: the next heartbeat looks at once.
void LinkNoteReady();
// The heartbeat hands over waiting output when none was handed over since the
// coarse clock last moved on: the first bytes of an answer leave at once, and a
// long display makes a write per block or per reading of the clock, not per byte.
void LinkFlushIfDue();
// Nothing for LinkPollIfDue to find until the coarse clock moves on: no byte of
// the caller waiting, no look due for another reason.
bool LinkQuiet();
// Asks the kernel whether the caller is still there.
bool LinkCarrier();
// Carrier as the last look or a failed write left it, without a system call.
bool LinkCarrierKnown();
// Bytes not yet gone: the door's buffer and the kernel's queue.
std::size_t LinkOutputPending();

// The next byte of the caller from the input buffer; nullopt when there is none.
std::optional<std::uint8_t> LinkReadByte();
// Appends to the output buffer: the one way the door's bytes go to the link. The
// buffer goes out when it is full, at every look and before every wait. A full
// buffer waits until the link takes bytes, running the output wait hook; bytes
// are dropped only when carrier is lost meanwhile, or when the door is ending
// and the caller has taken nothing for a few seconds.
void LinkWriteBytes(const std::uint8_t* bytes, std::size_t n);
void LinkWriteByte(std::uint8_t b);
// The same for bytes that are a command's arguments (AVATAR): the caller's
// charset never translates them.
void LinkWriteCommandBytes(const std::uint8_t* bytes, std::size_t n);
// Hands the link what it takes now of the output buffer, without waiting.
void LinkFlush();
// Bytes LinkWriteBytes takes now without a wait for room, whatever the caller's
// charset and the back end make of them.
std::size_t LinkRoomNow();
// The last status call found output still leaving (in the door's buffer or the
// kernel's queue): whoever waits for it to be gone is woken every tick.
bool LinkOutputDraining();
// The descriptor to watch for room while bytes wait in the door's buffer (-1: none).
int LinkOutputFd();
// Run while a full buffer waits for room (the key input's poll).
void SetLinkOutputWaitHook(void (*hook)());
// Drops what waits in the door's buffer and, on a tty, in the kernel's queue.
void LinkPurgeOutput();
void LinkBreak(bool on);
// Raising does what the line can; lowering hangs up: DTR drops on a line with
// modem lines, any other link is shut so that carrier reads as lost.
void LinkSetDtr(bool on);

// Waits up to `micros` for bytes of the caller and reads them in after the ones
// already waiting: the charset probe's answers may come behind keys typed ahead.
// False when nothing more can come in: the link is gone or the buffer is full.
bool LinkReadAhead(long micros);
// Waits up to `micros` for a byte of the caller (returns at once when one waits).
void LinkWaitInput(long micros);
// Waits a little while output is still leaving: until the link can take more of
// the door's buffer (at most `micros`), or for a short sleep when only the
// kernel's queue is draining.
void LinkWaitOutput(long micros);

}  // namespace platform
