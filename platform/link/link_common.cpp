// The link as the FOSSIL driver was: the back end chosen once at open, the door's
// own output and input buffers, status, and the waits.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/clock/wait.h"
#include "platform/link/caller_charset.h"
#include "platform/link/link.h"
#include "platform/link/link_backend.h"
#include "platform/process/env.h"
#include "platform/process/signals.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

using link_detail::Descriptor;
using link_detail::DescriptorKind;
using link_detail::LinkBackEnd;
using link_detail::LinkChannel;

// The door's bytes wait here. A write waits for room once kLinkOutputBufferSize
// bytes wait, or kSocketOutputBlock on a socket: there a system call per 4 KiB
// cost a display a quarter of its time, while a serial line keeps what the
// watch says next (a warning) behind no more than 4 KiB. What the session watch
// writes while the door already waits for room (a warning, the last notice) goes
// on top, so that a caller who stopped reading cannot keep the watch from ending
// the call.
constexpr std::size_t kSocketOutputBlock = 4 * kLinkOutputBufferSize;
struct OutputBuffer {
    std::array<std::uint8_t, 16 * kLinkOutputBufferSize> bytes{};
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t Waiting() const { return end - begin; }
    std::size_t RoomBelow(std::size_t limit) const {
        return Waiting() >= limit ? 0 : limit - Waiting();
    }
};

struct InputBuffer {
    std::array<std::uint8_t, kLinkInputBufferSize> bytes{};
    std::size_t begin = 0;
    std::size_t end = 0;
    bool Empty() const { return begin == end; }
};

// When the kernel was last asked about the link, and what that look found.
struct Look {
    std::int64_t atMicros = 0;
    bool due = true;         // a wait saw the link ready, or nothing was asked yet
    bool readInput = false;  // the look read the caller's bytes: more may follow
    bool carrier = false;
    bool kernelQueueEmpty = true;
};

struct Link {
    const LinkBackEnd* backEnd = nullptr;
    LinkChannel channel;
    OutputBuffer output;
    InputBuffer input;
    Look look;
    // The door is ending and the caller took nothing for a while: the rest of
    // its output is dropped rather than waited for.
    bool outputAbandoned = false;
    int roomWaits = 0;           // waits for room in progress (the watch run inside one may write)
    std::int64_t pushedAt = -1;  // the heartbeat's clock at the last hand-over of output
    // The socket answers SIOCOUTQNSD (a TCP socket); cleared when it does not.
    bool socketQueueUnsent = true;
    // What the back end's encoding does, found once at open: the bytes it puts
    // on the wire as they are, whether that is all of them, and the most wire
    // bytes it makes of one.
    std::array<bool, 256> backEndKeeps{};
    bool backEndCopies = true;
    int backEndOnlyChange = -1;  // the one byte it changes (telnet's 0xFF), if it is one
    std::size_t backEndMostWire = 1;
};

Link link;

// The most wire bytes a back end makes of one byte.
constexpr std::size_t kMaxWireBytes = 2;

constexpr long kOutputWaitSliceMicros = 55000;  // one BIOS tick
// The heartbeat asks the kernel about the link at most this often when nothing
// has happened.
constexpr std::int64_t kLookIntervalMicros = 1000;
constexpr long kDrainSleepMicros = 2000;
constexpr int kReleaseStallLimitMs = 2000;

bool Usable() {
    return link.backEnd && link.channel.out.fd >= 0 && !link.channel.lost;
}

void (*outputWaitHook)() = nullptr;

// The idle wait wakes for the link only while the door would take what arrives
// now: with bytes of the caller still unread in the input buffer (the key queue
// full while a timed wait runs, say), more of them waiting in the kernel must not
// end every wait at once, and neither may a link that has gone.
void UpdateWaitFd() {
    const LinkChannel& c = link.channel;
    bool watch = link.backEnd && c.in.fd >= 0 && !c.lost && !c.hungUp && link.input.Empty();
    SetLinkWaitFd(watch ? c.in.fd : -1);
}

void MarkLost() {
    link.channel.lost = true;
    link.look.carrier = false;
    link.output.begin = link.output.end = 0;
    UpdateWaitFd();
}

// One look at the link without waiting: notes a caller who has gone, and tells
// whether input waits.
bool Probe() {
    LinkChannel& c = link.channel;
    if (c.in.fd < 0 || c.lost) return false;
    pollfd fds[2] = {{c.in.fd, POLLIN | POLLRDHUP, 0}, {c.out.fd, 0, 0}};
    nfds_t count = c.out.fd == c.in.fd ? 1 : 2;
    if (poll(fds, count, 0) <= 0) return false;
    const short broken = POLLERR | POLLNVAL;
    if (fds[0].revents & (POLLHUP | POLLRDHUP)) c.peerClosed = true;
    if (fds[0].revents & broken) MarkLost();
    if (count == 2 && (fds[1].revents & (broken | POLLHUP))) MarkLost();
    return (fds[0].revents & POLLIN) != 0;
}

// Waits up to `ms` for room on the link. Only the output side is watched, so
// keys typed ahead (or a caller who closed only his sending side) do not end
// the wait early.
void WaitWritable(int ms) {
    const Descriptor& out = link.channel.out;
    if (out.fd < 0 || link.channel.lost) return;
    pollfd fd{out.fd, POLLOUT, 0};
    if (poll(&fd, 1, ms) > 0 && (fd.revents & (POLLERR | POLLNVAL))) MarkLost();
    HeartbeatAfterWait();
}

// Bytes of the caller the kernel holds that the door has not read yet.
std::size_t KernelInputQueue() {
    int waiting = 0;
    if (ioctl(link.channel.in.fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<std::size_t>(waiting);
}

// Carrier as the last probe left it, and DCD where the line has one.
bool CarrierAfterProbe() {
    LinkChannel& c = link.channel;
    if (!link.backEnd || c.in.fd < 0 || c.lost || c.hungUp) return false;
    if (c.peerClosed && link.input.Empty() && KernelInputQueue() == 0) {
        MarkLost();
        return false;
    }
    if (c.modemLines) {
        int lines = 0;
        if (ioctl(c.in.fd, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CAR)) return false;
    }
    return true;
}

bool CarrierNow() {
    Probe();
    return CarrierAfterProbe();
}

// Hands the link as much of the output buffer as it takes now.
void PushOutput() {
    OutputBuffer& out = link.output;
    if (out.Waiting() > 0) link.pushedAt = HeartbeatMicros();
    while (out.Waiting() > 0 && Usable()) {
        long n = link_detail::WriteSome(link.channel.out, &out.bytes[out.begin], out.Waiting());
        if (n > 0) {
            out.begin += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            break;
        } else {
            // EPIPE, EIO, ECONNRESET...: the caller is gone.
            MarkLost();
        }
    }
    if (out.begin == out.end) out.begin = out.end = 0;
}

void CompactOutput() {
    OutputBuffer& out = link.output;
    if (out.begin == 0) return;
    std::memmove(out.bytes.data(), &out.bytes[out.begin], out.Waiting());
    out.end -= out.begin;
    out.begin = 0;
}

// Reads what the link holds into the input buffer, after what waits there,
// through the back end's decoding and the caller's charset.
void ReadMore() {
    InputBuffer& in = link.input;
    if (in.begin > 0) {
        std::memmove(in.bytes.data(), &in.bytes[in.begin], in.end - in.begin);
        in.end -= in.begin;
        in.begin = 0;
    }
    // Room is left for what the charset stage held back from the last read.
    std::size_t room = in.bytes.size() - in.end;
    if (room <= kCallerInputHeldMax) return;
    std::array<std::uint8_t, kLinkInputBufferSize> raw{};
    long n = link_detail::ReadSome(link.channel.in, raw.data(), room - kCallerInputHeldMax);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        MarkLost();  // end of file, or EIO from a hung-up tty
        return;
    }
    if (n < 0) return;
    link.look.readInput = true;
    std::array<std::uint8_t, kLinkInputBufferSize> decoded{};
    std::size_t count =
        link.backEnd->decode(link.channel, raw.data(), static_cast<std::size_t>(n), decoded.data());
    in.end += DecodeFromCaller(decoded.data(), count, &in.bytes[in.end]);
    UpdateWaitFd();
}

// Fills the empty input buffer from the link; what the kernel holds beyond one
// read stays there.
void FillInput(bool readable) {
    InputBuffer& in = link.input;
    if (!in.Empty() || !Usable()) return;
    in.begin = in.end = 0;
    if (readable) {
        ReadMore();
    } else {
        in.end = ReleaseHeldInput(in.bytes.data());
        if (!in.Empty()) UpdateWaitFd();
    }
}

// Bytes the kernel still holds for the caller. On a socket these are the bytes
// not yet sent (SIOCOUTQNSD), not the ones sent but unacknowledged: a caller
// whose machine vanished would hold the door's exit for the many minutes TCP
// takes to give up, and on a local socket every byte written is already with
// the other side.
// A local (AF_UNIX) socket knows no SIOCOUTQNSD; there SIOCOUTQ counts the
// bytes the other side has not read yet. Which one answers is found once a link.
std::size_t KernelOutputQueue() {
    const Descriptor& d = link.channel.out;
    if (d.fd < 0 || d.kind == DescriptorKind::Other) return 0;
    int queued = 0;
    if (d.kind == DescriptorKind::Tty) {
        if (ioctl(d.fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
        return static_cast<std::size_t>(queued);
    }
    if (!link.socketQueueUnsent) {
        if (ioctl(d.fd, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
        return static_cast<std::size_t>(queued);
    }
    if (ioctl(d.fd, SIOCOUTQNSD, &queued) == 0)
        return queued < 0 ? 0 : static_cast<std::size_t>(queued);
    if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP) {
        link.socketQueueUnsent = false;
        return KernelOutputQueue();
    }
    return 0;
}

void SleepMicros(long micros) {
    if (micros <= 0) return;
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    nanosleep(&ts, nullptr);
}

int MillisFor(long micros) {
    return static_cast<int>((micros + 999) / 1000);
}

// One look at the link: the waiting output handed over while carrier is known,
// the caller's bytes read, carrier worked out again.
void LookNow() {
    Look& look = link.look;
    if (look.carrier) PushOutput();
    look.readInput = false;
    FillInput(Probe());
    look.carrier = CarrierAfterProbe();
    look.atMicros = HeartbeatMicros();
    look.due = false;
}

bool LookDue() {
    const Look& look = link.look;
    if (look.due || (look.readInput && link.input.Empty())) return true;
    std::int64_t since = HeartbeatMicros() - look.atMicros;
    return since >= kLookIntervalMicros || since < 0;
}

LinkStatus Report() {
    LinkStatus s;
    s.carrier = LinkCarrierKnown();
    s.dataReady = !link.input.Empty();
    s.outputEmpty = link.output.Waiting() == 0 && (!Usable() || link.look.kernelQueueEmpty);
    return s;
}

void NoteBackEndEncoding() {
    link.backEndCopies = true;
    link.backEndMostWire = 1;
    link.backEndOnlyChange = -1;
    int changed = 0;
    for (unsigned b = 0; b < 256; ++b) {
        std::uint8_t wire[kMaxWireBytes];
        auto byte = static_cast<std::uint8_t>(b);
        std::size_t w = link.backEnd->encode(byte, wire);
        link.backEndKeeps[b] = w == 1 && wire[0] == byte;
        if (!link.backEndKeeps[b]) {
            link.backEndCopies = false;
            link.backEndOnlyChange = ++changed == 1 ? static_cast<int>(b) : -1;
        }
        if (w > link.backEndMostWire) link.backEndMostWire = w;
    }
}

const LinkBackEnd* BackEndFor(const std::string& name, std::string* arg) {
    if (name == "stdio") return &link_detail::stdioBackEnd;
    if (name.rfind("fd:", 0) == 0) {
        *arg = name.substr(3);
        return &link_detail::fdBackEnd;
    }
    if (name.rfind("telnet:", 0) == 0) {
        *arg = name.substr(7);
        return &link_detail::telnetBackEnd;
    }
    if (name.rfind("tcp:", 0) == 0) {
        *arg = name.substr(4);
        return &link_detail::tcpBackEnd;
    }
    if (name.rfind("unix:", 0) == 0) {
        *arg = name.substr(5);
        return &link_detail::unixBackEnd;
    }
    *arg = name;
    return &link_detail::serialBackEnd;
}

}  // namespace

bool LinkOpen(unsigned port) {
    LinkRelease();
    std::optional<std::string> name = LinkNameForPort(port);
    if (!name) return false;
    std::string arg;
    const LinkBackEnd* backEnd = BackEndFor(*name, &arg);

    // A write to a caller who has gone must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    link.channel = LinkChannel{};
    link.output = OutputBuffer{};
    link.input = InputBuffer{};
    link.socketQueueUnsent = true;
    link.look = Look{};
    link.outputAbandoned = false;
    ResetCallerStreams();
    if (!backEnd->open(link.channel, arg)) {
        link.channel = LinkChannel{};
        return false;
    }
    link.backEnd = backEnd;
    NoteBackEndEncoding();
    UpdateWaitFd();
    link.look.carrier = CarrierNow();
    return true;
}

void LinkRelease() {
    if (!link.backEnd) return;
    // What is still in the door's buffer goes out first, as long as it keeps moving.
    int stalledMs = 0;
    while (link.output.Waiting() > 0 && Usable() && stalledMs < kReleaseStallLimitMs) {
        std::size_t before = link.output.Waiting();
        PushOutput();
        if (link.output.Waiting() == 0 || !Usable()) break;
        WaitWritable(10);
        stalledMs = link.output.Waiting() < before ? 0 : stalledMs + 10;
    }
    link.backEnd->release(link.channel);
    link.backEnd = nullptr;
    link.channel = LinkChannel{};
    link.output = OutputBuffer{};
    link.input = InputBuffer{};
    SetLinkWaitFd(-1);
}

bool LinkIsOpen() {
    return link.backEnd != nullptr;
}

LinkStatus LinkPoll() {
    if (!link.backEnd) return LinkStatus{};
    LookNow();
    link.look.kernelQueueEmpty = !Usable() || KernelOutputQueue() == 0;
    return Report();
}

LinkStatus LinkPollIfDue() {
    if (!link.backEnd) return LinkStatus{};
    if (LookDue()) LookNow();
    return Report();
}

void LinkNoteReady() {
    link.look.due = true;
}

void LinkFlushIfDue() {
    if (link.output.Waiting() == 0 || !link.look.carrier) return;
    if (HeartbeatMicros() != link.pushedAt) PushOutput();
}

bool LinkQuiet() {
    if (!link.backEnd) return true;
    return !link.look.due && !link.look.readInput && link.input.Empty();
}

bool LinkCarrier() {
    link.look.carrier = CarrierNow();
    return link.look.carrier;
}

bool LinkCarrierKnown() {
    return link.backEnd && link.look.carrier && Usable() && !link.channel.hungUp;
}

bool LinkOutputDraining() {
    return Usable() && (link.output.Waiting() > 0 || !link.look.kernelQueueEmpty);
}

void LinkFlush() {
    if (link.look.carrier) PushOutput();
}

int LinkOutputFd() {
    return Usable() && link.output.Waiting() > 0 ? link.channel.out.fd : -1;
}

void SetLinkOutputWaitHook(void (*hook)()) {
    outputWaitHook = hook;
}

std::size_t LinkOutputPending() {
    if (!Usable()) return 0;
    return link.output.Waiting() + KernelOutputQueue();
}

std::optional<std::uint8_t> LinkReadByte() {
    InputBuffer& in = link.input;
    if (in.Empty()) return std::nullopt;
    std::uint8_t b = in.bytes[in.begin++];
    if (in.Empty()) {
        in.begin = in.end = 0;
        UpdateWaitFd();
    }
    return b;
}

namespace {

// Waits until the buffer has room for `n` bytes; false when the bytes are not to
// be queued (carrier gone, or the door ending with a caller who takes nothing).
// The wait runs the session watch, so that the time limit, the inactivity limit,
// carrier loss and the sysop's keys still end a call whose caller stopped reading.
std::size_t RoomLimit() {
    if (link.roomWaits > 0) return link.output.bytes.size();
    return link.channel.out.kind == DescriptorKind::Socket ? kSocketOutputBlock
                                                           : kLinkOutputBufferSize;
}

struct RoomWait {
    RoomWait() { ++link.roomWaits; }
    ~RoomWait() { --link.roomWaits; }
};

bool AwaitRoom(std::size_t n) {
    std::int64_t movedAt = MonotonicMillis();
    std::size_t limit = RoomLimit();
    RoomWait waiting;
    while (link.output.RoomBelow(limit) < n) {
        std::size_t before = link.output.Waiting();
        PushOutput();
        if (link.output.RoomBelow(limit) >= n) break;
        if (!Usable() || !LinkCarrier()) return false;
        if (link.output.Waiting() < before) movedAt = MonotonicMillis();
        if (Ending() && MonotonicMillis() - movedAt >= kReleaseStallLimitMs) {
            link.outputAbandoned = true;
            return false;
        }
        ServiceSignals();
        // A slow line holds the output up, not the sysop's view of it; a fast one
        // that fills its queue again and again costs a drawing a tick at most.
        ShowScreenIfTickPassed();
        if (outputWaitHook && !Ending()) outputWaitHook();
        if (link.output.RoomBelow(limit) >= n || !Usable()) continue;
        WaitWritable(MillisFor(kOutputWaitSliceMicros));
    }
    return Usable();
}

void Append(const std::uint8_t* wire, std::size_t n) {
    if (link.output.bytes.size() - link.output.end < n) CompactOutput();
    std::memcpy(&link.output.bytes[link.output.end], wire, n);
    link.output.end += n;
}

// Bytes that neither the caller's charset nor the back end changes, in runs as
// long as the buffer takes.
void CopyToLink(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        if (!Usable() || link.outputAbandoned) return;
        std::size_t room = link.output.RoomBelow(RoomLimit());
        if (room == 0) {
            if (!AwaitRoom(1)) return;
            continue;
        }
        std::size_t take = room < n ? room : n;
        Append(bytes, take);
        bytes += take;
        n -= take;
    }
}

// One byte as the back end puts it on the wire, after the caller's charset;
// false when there is no room for it.
bool AppendEncoded(const std::uint8_t* text, std::size_t t) {
    std::uint8_t wire[kMaxEncodedBytes * kMaxWireBytes];
    std::size_t w = 0;
    if (link.backEndCopies) {
        std::memcpy(wire, text, t);
        w = t;
    } else {
        for (std::size_t j = 0; j < t; ++j) w += link.backEnd->encode(text[j], wire + w);
    }
    if (link.output.RoomBelow(RoomLimit()) < w && !AwaitRoom(w)) return false;
    Append(wire, w);
    return true;
}

// Bytes the caller's charset leaves as they are: runs the back end leaves as
// they are too (all but 0xFF on telnet) are copied in one go.
void PassThroughBackEnd(const std::uint8_t* bytes, std::size_t n) {
    if (link.backEndCopies) {
        CopyToLink(bytes, n);
        return;
    }
    std::size_t i = 0;
    while (i < n) {
        std::size_t from = i;
        if (link.backEndOnlyChange >= 0) {
            const void* at = std::memchr(bytes + i, link.backEndOnlyChange, n - i);
            i = at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - bytes) : n;
        } else {
            while (i < n && link.backEndKeeps[bytes[i]]) ++i;
        }
        CopyToLink(bytes + from, i - from);
        if (i == n) return;
        if (!Usable() || link.outputAbandoned || !AppendEncoded(&bytes[i], 1)) return;
        ++i;
    }
}

// UTF-8 never holds 0xC0, 0xC1 or 0xF5 and above: a back end that changes only
// such a byte (telnet's 0xFF) leaves a translated piece as it is.
bool LeavesUtf8Alone() {
    const int b = link.backEndOnlyChange;
    return link.backEndCopies || b == 0xC0 || b == 0xC1 || b >= 0xF5;
}

// The door's bytes: the caller's charset first, then the back end's own
// encoding of each byte that gives, both over runs of the bytes they leave
// alone. `verbatim` marks command arguments.
void WriteToLink(const std::uint8_t* bytes, std::size_t n, bool verbatim) {
    while (n > 0) {
        if (!Usable() || link.outputAbandoned) return;
        std::size_t same = PassUnchangedToCaller(bytes, n, verbatim);
        PassThroughBackEnd(bytes, same);
        if (same == n) return;
        if (!Usable() || link.outputAbandoned) return;
        // Translated text a piece at a time, as much as goes without a wait for
        // room, so that nothing the watch writes meanwhile lands inside a character.
        if (!verbatim) {
            std::uint8_t wire[64 * kMaxEncodedBytes];
            std::size_t room = link.output.RoomBelow(RoomLimit()) / link.backEndMostWire;
            if (room > sizeof wire) room = sizeof wire;
            std::size_t made = 0;
            std::size_t took = TranslateForCaller(bytes + same, n - same, wire, room, &made);
            if (took > 0) {
                if (LeavesUtf8Alone())
                    CopyToLink(wire, made);
                else
                    PassThroughBackEnd(wire, made);
                bytes += same + took;
                n -= same + took;
                continue;
            }
        }
        std::uint8_t text[kMaxEncodedBytes];
        std::size_t t = EncodeForCaller(bytes[same], verbatim, text);
        if (!AppendEncoded(text, t)) return;
        bytes += same + 1;
        n -= same + 1;
    }
}

}  // namespace

std::size_t LinkRoomNow() {
    if (!Usable() || link.outputAbandoned) return 0;
    std::size_t most = CallerCharsetInUse() == CallerCharset::Cp437 ? 1 : kMaxEncodedBytes;
    return link.output.RoomBelow(RoomLimit()) / (most * link.backEndMostWire);
}

void LinkWriteBytes(const std::uint8_t* bytes, std::size_t n) {
    WriteToLink(bytes, n, false);
}

void LinkWriteByte(std::uint8_t b) {
    WriteToLink(&b, 1, false);
}

void LinkWriteCommandBytes(const std::uint8_t* bytes, std::size_t n) {
    WriteToLink(bytes, n, true);
}

void LinkPurgeOutput() {
    link.output.begin = link.output.end = 0;
    ResetCallerOutput();
    const Descriptor& d = link.channel.out;
    if (d.fd >= 0 && d.kind == DescriptorKind::Tty) tcflush(d.fd, TCOFLUSH);
}

void LinkBreak(bool on) {
    const Descriptor& d = link.channel.out;
    if (d.fd < 0 || d.kind != DescriptorKind::Tty) return;
    ioctl(d.fd, on ? TIOCSBRK : TIOCCBRK);
}

void LinkSetDtr(bool on) {
    if (!link.backEnd || link.channel.in.fd < 0) return;
    if (on) {
        if (link.channel.modemLines) {
            int dtr = TIOCM_DTR;
            ioctl(link.channel.in.fd, TIOCMBIS, &dtr);
        }
        return;
    }
    // What the door said last (the disconnect notice) goes out before the line drops.
    PushOutput();
    link.output.begin = link.output.end = 0;
    link.backEnd->hangUp(link.channel);
    UpdateWaitFd();
}

bool LinkReadAhead(long micros) {
    if (!link.backEnd || !Usable() || link.channel.hungUp) return false;
    // Keys typed ahead fill the buffer: nothing behind them can be read until
    // the game takes some, so waiting would only spin.
    const InputBuffer& in = link.input;
    if (in.bytes.size() - (in.end - in.begin) <= kCallerInputHeldMax) return false;
    PushOutput();
    pollfd fd{link.channel.in.fd, POLLIN, 0};
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    if (ppoll(&fd, 1, &ts, nullptr) > 0 && Probe()) ReadMore();
    link.look.due = true;
    return true;
}

void LinkWaitInput(long micros) {
    ServiceSignals();
    LinkFlush();  // what the door said goes out before it waits for the answer
    if (!link.input.Empty()) return;
    // After a hang-up the descriptor may be /dev/null or a shut socket, which
    // poll reports readable at once: that is no byte of the caller.
    if (!Usable() || link.channel.hungUp) {
        SleepMicros(micros);
        HeartbeatAfterWait();
        return;
    }
    LinkChannel& c = link.channel;
    pollfd fd{c.in.fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    if (ppoll(&fd, 1, &ts, nullptr) > 0) link.look.due = true;
    HeartbeatAfterWait();
}

void LinkWaitOutput(long micros) {
    TerminalRefresh();  // the screen is shown while the caller's side catches up
    if (Usable() && link.output.Waiting() > 0) {
        WaitWritable(MillisFor(micros));
    } else {
        SleepMicros(micros < kDrainSleepMicros ? micros : kDrainSleepMicros);
        HeartbeatAfterWait();
    }
}

}  // namespace platform
