#include "console/fossil.h"

#include <iostream>

#include "console/console_device.h"
#include "console/key_input.h"
#include "door/exit.h"
#include "door/halt_message.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/link.h"

namespace {

std::uint16_t port = kNoPort;
int heartbeatDepth = 0;

bool PortSet() {
    return port != kNoPort;
}

constexpr long kSentCheckMicros = 10000;
// A caller who takes nothing would hold the door in FossilWaitSent for good (and
// its exit with it): once nothing has left for this long, the wait gives up.
constexpr std::int64_t kSentStallLimitMs = 3000;
constexpr long kReceiveWaitMicros = 55000;

}  // namespace

void SetComPort(std::uint16_t p) {
    port = p;
}

std::uint16_t CurrentComPort() {
    return port;
}

namespace {

// A caller who stops reading fills the link; while the door waits for room the
// heartbeat goes on, so that the time limit, the inactivity limit, carrier loss
// and the sysop's keys still end the call.
void WhileOutputWaits() {
    if (session.doorActive) PollInput();
}

}  // namespace

bool FossilInit() {
    if (!PortSet()) return true;
    platform::SetLinkOutputWaitHook(WhileOutputWaits);
    // A port no TAVO_COM variable can name (a remote caller on "COM0" gives 0xFFFF)
    // fails like a link that cannot be opened: no driver answers for it.
    if (platform::LinkOpen(port)) return true;
    FossilUnavailable();
}

void FossilUnavailable() {
    constexpr std::string_view kText = "Unable to initialize fossil driver!!\r\n\a\a\a";
    std::string reason = PortSet() ? platform::LinkOpenFailure(port) : std::string();
    // At start-up, before the console is bound: the call never began.
    if (!ConsoleDeviceInstalled()) HaltAtStartUp(kText, reason);
    ShowHaltMessage(kText);
    ReportHaltReason(reason);
    EndProgram(0);
}

void FossilDeinit() {
    if (PortSet()) platform::LinkRelease();
}

std::uint16_t FossilStatus() {
    if (!PortSet()) return 0;
    platform::LinkStatus s = heartbeatDepth > 0 ? platform::LinkPollIfDue() : platform::LinkPoll();
    std::uint16_t status = 0;
    if (s.carrier) status |= kStatusCarrier;
    if (s.dataReady) status |= kStatusDataReady;
    if (s.outputEmpty) status |= kStatusTransmitterEmpty;
    return status;
}

FossilHeartbeat::FossilHeartbeat() {
    ++heartbeatDepth;
}
FossilHeartbeat::~FossilHeartbeat() {
    --heartbeatDepth;
}
FossilHeartbeatPaused::FossilHeartbeatPaused() : saved(heartbeatDepth) {
    heartbeatDepth = 0;
}
FossilHeartbeatPaused::~FossilHeartbeatPaused() {
    heartbeatDepth = saved;
}

namespace {

// The door's bytes go on the link: a port, a remote call, and carrier as the
// link last learnt it (its last look, a failed write), since this runs for
// every byte.
bool LinkTakesOutput() {
    return PortSet() && !session.localMode && platform::LinkCarrierKnown();
}

}  // namespace

void FossilSendByte(std::uint8_t b) {
    if (session.remoteOutputOff) return;
    if (session.sendCharHook) session.sendCharHook(b);
    if (!LinkTakesOutput()) return;
    platform::LinkWriteByte(b);
}

void FossilSendString(std::string_view s) {
    if (session.sendCharHook) {
        for (char c : s) FossilSendByte(static_cast<std::uint8_t>(c));
        return;
    }
    // Byte by byte as above, in one piece: carrier can only change inside the
    // link's own wait for room, which then drops the rest.
    if (session.remoteOutputOff || !LinkTakesOutput()) return;
    platform::LinkWriteBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::size_t FossilRoomNow() {
    if (session.sendCharHook) return 0;
    if (session.remoteOutputOff || !LinkTakesOutput()) return SIZE_MAX;  // nothing goes out
    return platform::LinkRoomNow();
}

void FossilSendCommand(std::string_view s) {
    if (session.remoteOutputOff) return;
    if (session.sendCharHook)
        for (char c : s) session.sendCharHook(static_cast<std::uint8_t>(c));
    if (!LinkTakesOutput()) return;
    platform::LinkWriteCommandBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::uint8_t FossilReceiveByte() {
    if (!PortSet()) return 0;
    // Function 02h waits for a byte; it ends without one only when the caller is gone.
    for (;;) {
        if (std::optional<std::uint8_t> b = platform::LinkReadByte()) return *b;
        if (!platform::LinkPoll().carrier) return 0;
        if (std::optional<std::uint8_t> b = platform::LinkReadByte()) return *b;
        platform::LinkWaitInput(kReceiveWaitMicros);
    }
}

bool FossilByteReady() {
    return PortSet() && !session.remoteOutputOff && (FossilStatus() & kStatusDataReady) != 0;
}

bool FossilCarrier() {
    return (FossilStatus() & kStatusCarrier) != 0;
}

void FossilWaitSent() {
    if (!PortSet()) return;
    std::size_t pending = platform::LinkOutputPending();
    std::int64_t movedAt = platform::MonotonicMillis();
    // Always the link's own look at the kernel's queue, also inside the heartbeat:
    // its cached look may be the one of start-up ("empty"), and the last text
    // before a hang-up would be cut.
    for (platform::LinkStatus s = platform::LinkPoll(); s.carrier && !s.outputEmpty;
         s = platform::LinkPoll()) {
        std::size_t now = platform::LinkOutputPending();
        if (now < pending) {
            movedAt = platform::MonotonicMillis();
        } else if (platform::MonotonicMillis() - movedAt >= kSentStallLimitMs) {
            return;
        }
        pending = now;
        platform::LinkWaitOutput(kSentCheckMicros);
    }
}

void FossilPurgeOutput() {
    if (!PortSet()) return;
    platform::LinkPurgeOutput();
    if (Get(session.modemRa, modemra::breakSwitch) != 0) {
        platform::LinkBreak(true);
        platform::DelayMs(250);
        platform::LinkBreak(false);
        platform::DelayMs(250);
    }
}

void FossilSetDtr(bool on) {
    if (PortSet()) platform::LinkSetDtr(on);
}

void FossilWaitInput(long micros) {
    if (PortSet()) {
        platform::LinkWaitInput(micros);
    } else {
        platform::DelayMs(static_cast<unsigned>((micros + 999) / 1000));
    }
}
