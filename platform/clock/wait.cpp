#include "platform/clock/wait.h"

#include <poll.h>

#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/link/link.h"
#include "platform/process/signals.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_internal.h"
#include "platform/watch/watch_socket.h"

namespace platform {
namespace {

constexpr int kTickMs = 55;
int linkFd = -1;
std::int64_t shownAtMs = 0;

void ShowScreen() {
    TerminalRefresh();
    shownAtMs = HeartbeatMicros() / 1000;
}

}  // namespace

void SetLinkWaitFd(int fd) {
    linkFd = fd;
}

void ShowScreenIfTickPassed() {
    std::int64_t since = HeartbeatMicros() / 1000 - shownAtMs;
    if (since >= kTickMs || since < 0) ShowScreen();
}

void WaitForInputOrTimeout(int timeoutMs) {
    // Every idle wait shows the screen first; the refresh sends nothing when
    // nothing changed, so waiting often costs nothing.
    ServiceSignals();
    LinkFlush();
    ShowScreen();
    if (TerminalKeyDecoded()) return;
    int timeout = timeoutMs < 0 ? 0 : timeoutMs;
    int escape = TerminalEscapeRemainingMs();
    if (escape >= 0 && escape < timeout) timeout = escape;
    // Output still leaving is looked after at least once a tick.
    int outFd = LinkOutputFd();
    if (timeout > kTickMs && (outFd >= 0 || LinkOutputDraining())) timeout = kTickMs;

    constexpr int kMaxFds = 20;
    struct pollfd fds[kMaxFds];
    nfds_t n = 0;
    int terminalFd = TerminalInputFd();
    int terminalAt = -1, linkAt = -1, outAt = -1;
    if (terminalFd >= 0) {
        terminalAt = static_cast<int>(n);
        fds[n++] = {terminalFd, POLLIN, 0};
    }
    if (linkFd >= 0 && linkFd != terminalFd) {
        linkAt = static_cast<int>(n);
        fds[n++] = {linkFd, POLLIN, 0};
    }
    if (outFd >= 0) {
        if (outFd == linkFd && linkAt >= 0) {
            fds[linkAt].events |= POLLOUT;
            outAt = linkAt;
        } else {
            outAt = static_cast<int>(n);
            fds[n++] = {outFd, POLLOUT, 0};
        }
    }
    // Watchers: the listening socket, and each connection only for what it may do.
    nfds_t firstWatchFd = n;
    n += static_cast<nfds_t>(WatchPollFds(fds + n, kMaxFds - static_cast<int>(n)));
    int ready = poll(fds, n, timeout);
    HeartbeatAfterWait();
    if (ready < 0) {
        ServiceSignals();  // woken by a signal: an end request is served at once
        return;
    }
    if (ready == 0) return;
    if (linkAt >= 0 && (fds[linkAt].revents & (POLLIN | POLLHUP | POLLERR))) LinkNoteReady();
    if (outAt >= 0 && (fds[outAt].revents & POLLOUT)) LinkFlush();
    if (terminalAt >= 0 && fds[terminalAt].revents) {
        TerminalNoteReady();
        // Lets the terminal side notice that it has gone.
        if (fds[terminalAt].revents & (POLLHUP | POLLERR | POLLNVAL)) LocalKeyAvailable();
    }
    for (nfds_t i = firstWatchFd; i < n; ++i) {
        if (fds[i].revents != 0) {
            WatchService(true);
            break;
        }
    }
}

void WaitForInputOrTick() {
    WaitForInputOrTimeout(kTickMs);
}

}  // namespace platform
