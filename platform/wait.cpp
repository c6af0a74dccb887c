#include "platform/wait.h"

#include <poll.h>

#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/terminal_internal.h"

namespace platform {
namespace {

constexpr int kTickMs = 55;
int linkFd = -1;

}  // namespace

void SetLinkWaitFd(int fd) {
    linkFd = fd;
}

void WaitForInputOrTick() {
    // Every idle wait shows the screen first; the refresh sends nothing when
    // nothing changed, so waiting often costs nothing.
    ServiceSignals();
    TerminalRefresh();
    if (TerminalKeyDecoded()) return;
    int timeout = kTickMs;
    int escape = TerminalEscapeRemainingMs();
    if (escape >= 0 && escape < timeout) timeout = escape;

    struct pollfd fds[2];
    nfds_t n = 0;
    int terminalFd = TerminalInputFd();
    if (terminalFd >= 0) fds[n++] = {terminalFd, POLLIN, 0};
    if (linkFd >= 0 && linkFd != terminalFd) fds[n++] = {linkFd, POLLIN, 0};
    int ready = poll(fds, n, timeout);
    if (ready < 0) {
        ServiceSignals();  // woken by a signal: an end request is served at once
    } else if (ready > 0 && terminalFd >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        LocalKeyAvailable();  // lets the terminal side notice that it has gone
    }
}

}  // namespace platform
