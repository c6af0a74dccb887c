// The sysop's terminal: opening it, raw mode and its restoration on every way
// out, drawing the local screen on it, and its keys.
//
// The alternate screen is not used: as on the PC, whatever the door last showed
// (a fatal start-up message, say) stays visible after it ends.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/link/link.h"
#include "platform/process/env.h"
#include "platform/process/signals.h"
#include "platform/process/standard_error.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/raw_mode.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal_internal.h"
#include "platform/terminal/terminal_output.h"
#include "platform/watch/watch_socket.h"

namespace platform {
namespace {

constexpr int kEscapeTimeoutMs = 50;
constexpr std::size_t kReadChunk = 16;
// Before the terminal is given back, a terminal that takes nothing (a stopped
// terminal program) is waited for this long at most.
constexpr int kLastBytesWaitMs = 500;
// How long the notice about a small terminal stands on its last row.
constexpr int kSizeNoticeMs = 4000;

// For a signal that comes before any drawing: the cursor below the whole screen.
constexpr char kGiveBack[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n";

struct SavedMode {
    int fd = -1;
    struct termios mode {};
};

struct Terminal {
    bool opened = false;  // TerminalOpen ran and TerminalRestore has not yet
    // Taken over at the first drawing, not at the open: until start-up knows whose
    // terminal it is (the caller's, under the BBSes of today), not a byte goes to
    // it and its mode stays as it was.
    bool shown = false;
    bool drawing = false;  // raw and ours: not suspended
    bool ownsFd = false;   // opened from TAVO_LOCAL, closed again at the end
    bool outputBroken = false;
    int outFd = -1;
    int inFd = -1;
    // The door's bytes go out through a descriptor of their own that never
    // blocks: a terminal that is not read must not stop the game. What it has
    // not taken yet waits here, and nothing more is drawn until it has: the cell
    // screen stays the truth, and the next drawing brings the terminal up to it.
    int writeFd = -1;
    std::string pending;
    long long noticeUntilMs = 0;
    bool sizeNoticeGiven = false;  // the sysop is told once that the door wants 80 x 25
    TerminalView view;
    KeyDecoder decoder;
    long long lastByteMs = 0;
};

Terminal term;

// Kept apart in plain globals for the signal path, which may use nothing else.
SavedMode savedModes[2];
int savedCount = 0;
volatile sig_atomic_t signalRestoreArmed = 0;
volatile sig_atomic_t signalOutFd = -1;
// Job control: the terminal was given back for a stop, and must be drawn whole
// once the door has it again.
volatile sig_atomic_t givenBackForStop = 0;
volatile sig_atomic_t redrawWhole = 0;
// SIGWINCH: the size is read again and the screen drawn whole.
volatile sig_atomic_t resized = 0;
// The give-back for the screen last drawn, for the signal path; length 0 while it changes.
char signalGiveBack[64];
volatile sig_atomic_t signalGiveBackLength = 0;

void NoteGiveBackForSignals() {
    std::string seq = GiveBackSequence(term.view);
    signalGiveBackLength = 0;
    if (seq.size() > sizeof signalGiveBack) return;
    std::memcpy(signalGiveBack, seq.data(), seq.size());
    signalGiveBackLength = static_cast<sig_atomic_t>(seq.size());
}

// The port is not known yet when the terminal opens: any port the link can name
// (TAVO_COM1 to TAVO_COM255) counts.
bool CallerLinkIsStdio() {
    if (CommandLineLink() == "stdio") return true;
    for (int n = 1; n <= 255; ++n) {
        std::optional<std::string> v = GetEnv("TAVO_COM" + std::to_string(n));
        if (v && *v == "stdio") return true;
    }
    return false;
}

// Sends what waits, as far as the terminal takes it now; true when all is gone.
bool FlushPending() {
    while (!term.pending.empty()) {
        ssize_t w = write(term.writeFd, term.pending.data(), term.pending.size());
        if (w > 0) {
            term.pending.erase(0, static_cast<std::size_t>(w));
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            term.outputBroken = true;  // the terminal is gone; stop drawing on it
            term.pending.clear();
        }
    }
    return true;
}

void WriteOut(std::string_view bytes) {
    if (term.writeFd < 0 || term.outputBroken) return;
    term.pending.append(bytes);
    FlushPending();
}

// The last bytes before the terminal goes back to its own mode: a slow
// terminal gets them, one that takes nothing does not hold up the end.
void WriteOutBeforeGivingBack(std::string_view bytes) {
    WriteOut(bytes);
    long long end = MonotonicMillis() + kLastBytesWaitMs;
    while (!term.pending.empty() && !term.outputBroken) {
        long long left = end - MonotonicMillis();
        if (left <= 0) break;
        struct pollfd p {
            term.writeFd, POLLOUT, 0
        };
        if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        FlushPending();
    }
    term.pending.clear();
}

// A descriptor of the terminal's own for the door's output, in non-blocking
// mode: a new open of the same device, so that the mode is not shared with the
// sysop's shell or a program the door runs. Where that cannot be had, the
// descriptor itself (writes then block, as a pipe or file may).
int OpenWriteFd(int fd, const std::string& path) {
    int w = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    return w >= 0 ? w : fd;
}

// The terminal's size; 80 x 25 when it cannot tell (a file, or no size set).
void ReadTerminalSize() {
    struct winsize ws {};
    if (ioctl(term.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term.view.rows = ws.ws_row;
        term.view.cols = ws.ws_col;
    } else {
        term.view.rows = kScreenRows;
        term.view.cols = kScreenCols;
    }
    if ((term.view.rows < kScreenRows || term.view.cols < kScreenCols) && !term.sizeNoticeGiven) {
        term.sizeNoticeGiven = true;
        term.view.notice = "Fortuinvenster wants an 80x25 terminal; this one is " +
                           std::to_string(term.view.cols) + "x" + std::to_string(term.view.rows) +
                           ".";
        term.noticeUntilMs = MonotonicMillis() + kSizeNoticeMs;
    }
}

void SaveModes() {
    savedCount = 0;
    for (int fd : {term.outFd, term.inFd}) {
        if (fd < 0 || !isatty(fd)) continue;
        if (savedCount == 1 && savedModes[0].fd == fd) continue;
        SavedMode m;
        m.fd = fd;
        if (tcgetattr(fd, &m.mode) == 0) savedModes[savedCount++] = m;
    }
}

// Only computation and tcsetattr: also used from a signal handler.
void SetRawModes() {
    for (int i = 0; i < savedCount; ++i) {
        struct termios raw = RawTerminalMode(savedModes[i].mode);
        tcsetattr(savedModes[i].fd, TCSANOW, &raw);
    }
}

void EnterRawMode() {
    SetRawModes();
    signalOutFd = term.writeFd;
    signalRestoreArmed = 1;
}

void LeaveRawMode() {
    signalRestoreArmed = 0;
    for (int i = 0; i < savedCount; ++i) tcsetattr(savedModes[i].fd, TCSANOW, &savedModes[i].mode);
}

void TakeOverScreen() {
    term.shown = true;
    EnterRawMode();
    WriteOut(kTakeOverSequence);
    InvalidateView(term.view);
    term.drawing = true;
}

void GiveBackScreen() {
    WriteOutBeforeGivingBack(GiveBackSequence(term.view));
    LeaveRawMode();
    term.drawing = false;
}

// Reads what the terminal has into the decoder, never waiting, and settles a
// sequence that has been left unfinished for the escape time.
void PumpInput() {
    while (term.inFd >= 0 && KeyDecoderRoom(term.decoder) >= 2 * kReadChunk + 2) {
        struct pollfd p {
            term.inFd, POLLIN, 0
        };
        if (poll(&p, 1, 0) <= 0) break;
        if (p.revents & POLLNVAL) {
            term.inFd = -1;
            break;
        }
        unsigned char buf[kReadChunk];
        ssize_t n = read(term.inFd, buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) KeyDecoderFeed(term.decoder, buf[i]);
            term.lastByteMs = MonotonicMillis();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        term.inFd = -1;  // end of file or a hung-up terminal: no more local keys
    }
    if (KeyDecoderInSequence(term.decoder) &&
        (term.inFd < 0 || MonotonicMillis() - term.lastByteMs >= kEscapeTimeoutMs)) {
        KeyDecoderTimeout(term.decoder);
    }
}

[[noreturn]] void WaitForever() {
    // No keyboard: a key never comes. A signal ends the wait only to be served; an
    // end request then ends the door from here.
    for (;;) {
        pause();
        ServiceSignals();
    }
}

// The sysop's own terminal, when there is one; headless leaves term.outFd at -1.
void OpenSysopTerminal() {
    std::optional<std::string> local = GetEnv("TAVO_LOCAL");
    if (local && !local->empty()) {
        if (*local == "none") return;
        int fd = open(local->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            WarnOnStandardError("Cannot open the local terminal " + *local + ": " +
                                std::strerror(errno) + "; running without it.\n");
            return;
        }
        term.outFd = fd;
        term.ownsFd = true;
        term.inFd = isatty(fd) ? fd : -1;  // keys come only from a real terminal
        term.writeFd = OpenWriteFd(fd, *local);
    } else {
        if (CallerLinkIsStdio() || !isatty(1)) return;
        term.outFd = 1;
        term.inFd = isatty(0) ? 0 : -1;
        term.writeFd = OpenWriteFd(1, "/proc/self/fd/1");
    }

    term.view.charset = TerminalCharsetFromEnvironment();
    resized = 0;
    ReadTerminalSize();
    SaveModes();
}

// /dev/tty, /dev/console and /dev/tty0 stand for another terminal: the
// process's own, the console, the current virtual console.
bool StandsForAnotherTerminal(dev_t rdev) {
    return (major(rdev) == 5 && minor(rdev) <= 1) || (major(rdev) == 4 && minor(rdev) == 0);
}

// The terminal an open descriptor of such a device reaches, as the kernel says.
void ReachedTerminal(int fd, struct stat& st) {
    unsigned int reached = 0;
    if (!S_ISCHR(st.st_mode) || !StandsForAnotherTerminal(st.st_rdev) ||
        ioctl(fd, TIOCGDEV, &reached) != 0)
        return;
    // The kernel's encoding of a device number: minor's low byte, major, minor's rest.
    st.st_rdev = makedev((reached >> 8) & 0xFFF, (reached & 0xFF) | ((reached >> 12) & 0xFFF00));
}

bool StatOf(int fd, struct stat& st) {
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    ReachedTerminal(fd, st);
    return true;
}

// A path to such a device is opened only to ask which terminal it reaches.
bool StatOfPath(const std::string& path, struct stat& st) {
    if (stat(path.c_str(), &st) != 0) return false;
    if (S_ISCHR(st.st_mode) && StandsForAnotherTerminal(st.st_rdev)) {
        int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ReachedTerminal(fd, st);
            close(fd);
        }
    }
    return true;
}

// Whether two files are one terminal (the same device, however it was opened,
// /dev/tty included), or one socket, pipe or file.
bool SameObject(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(int fd, int other) {
    struct stat a {};
    struct stat b {};
    return StatOf(fd, a) && StatOf(other, b) && SameObject(a, b);
}

bool SameFileAsPath(int fd, const std::string& path) {
    struct stat a {};
    struct stat b {};
    return StatOf(fd, a) && StatOfPath(path, b) && SameObject(a, b);
}

// Whether `fd` is the link `name` names: the standard streams, an inherited
// descriptor, or a device. A connection the door makes itself (tcp:) is no
// terminal of the sysop's.
bool IsTheLink(int fd, const std::string& name) {
    if (name == "stdio") return SameFile(fd, 0) || SameFile(fd, 1);
    for (std::string_view prefix : {"fd:", "telnet:"}) {
        if (!name.starts_with(prefix)) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        return SameFile(fd, std::stoi(digits));
    }
    if (name.starts_with("tcp:")) return false;
    return !name.empty() && SameFileAsPath(fd, name);
}

// Headless from here on: the terminal goes back as it was, the watch socket a
// headless door opens takes its place.
void LetGo() {
    if (term.drawing) GiveBackScreen();
    signalOutFd = -1;
    savedCount = 0;
    if (term.writeFd >= 0 && term.writeFd != term.outFd) close(term.writeFd);
    if (term.ownsFd && term.outFd >= 0) close(term.outFd);
    term.writeFd = -1;
    term.outFd = -1;
    term.inFd = -1;
    term.ownsFd = false;
    term.shown = false;
    WatchOpen(false);
}

}  // namespace

void TerminalOpen() {
    if (term.opened) return;
    term = Terminal{};
    term.opened = true;
    static bool exitHookRegistered = false;
    if (!exitHookRegistered) {
        std::atexit(TerminalRestore);
        exitHookRegistered = true;
    }
    OpenSysopTerminal();
    WatchOpen(term.outFd >= 0);
}

void TerminalLetGoOfStandardOutput() {
    if (!term.opened || term.ownsFd || term.outFd != 1) return;
    LetGo();
}

bool TerminalLetGoIfCallersLink(unsigned port) {
    if (!term.opened || term.outFd < 0) return false;
    std::optional<std::string> name = LinkNameForPort(port);
    if (!name || !(IsTheLink(term.outFd, *name) || IsTheLink(term.inFd, *name))) return false;
    LetGo();
    return true;
}

void TerminalRestore() {
    if (!term.opened) return;
    // A door that ends before it ever drew (a start-up halt) still shows its last screen.
    if (!term.shown && term.outFd >= 0) TakeOverScreen();
    if (term.drawing) {
        TerminalRefresh();  // the last screen stays visible, as it would on the PC
        GiveBackScreen();
    }
    WatchRefresh();  // watchers keep the last screen too
    WatchClose();
    signalOutFd = -1;
    if (term.writeFd >= 0 && term.writeFd != term.outFd) close(term.writeFd);
    if (term.ownsFd && term.outFd >= 0) close(term.outFd);
    savedCount = 0;
    term = Terminal{};
}

namespace {

// The terminal in its own mode again, from a signal: the stop and the crash path.
void GiveBackFromSignal() {
    if (!signalRestoreArmed) return;
    signalRestoreArmed = 0;
    int fd = signalOutFd;
    if (fd >= 0) {
        int length = signalGiveBackLength;
        ssize_t ignored = length > 0 ? write(fd, signalGiveBack, static_cast<std::size_t>(length))
                                     : write(fd, kGiveBack, sizeof kGiveBack - 1);
        (void)ignored;
    }
    for (int i = 0; i < savedCount; ++i) tcsetattr(savedModes[i].fd, TCSANOW, &savedModes[i].mode);
}

}  // namespace

void TerminalRestoreFromSignal() {
    WatchCloseFromSignal();
    GiveBackFromSignal();
}

void TerminalSuspend() {
    if (!term.opened || !term.drawing) return;
    TerminalRefresh();
    GiveBackScreen();
}

void TerminalResume() {
    if (!term.opened || term.drawing || term.outFd < 0) return;
    TakeOverScreen();
    TerminalRefresh();
}

bool TerminalPresent() {
    return term.opened && term.outFd >= 0;
}

int TerminalInputFd() {
    return term.opened ? term.inFd : -1;
}

int TerminalOutputFd() {
    return term.opened ? term.outFd : -1;
}

void TerminalRefresh() {
    WatchRefresh();
    if (term.opened && !term.shown && term.outFd >= 0) TakeOverScreen();
    if (!term.drawing || term.outputBroken) return;
    // A terminal that has not taken the last drawing gets no more until it has.
    if (!FlushPending()) return;
    std::string out;
    if (resized) {
        resized = 0;
        ReadTerminalSize();
        redrawWhole = 1;
    }
    if (!term.view.notice.empty() && MonotonicMillis() >= term.noticeUntilMs) {
        term.view.notice.clear();
        redrawWhole = 1;
    }
    if (redrawWhole) {
        redrawWhole = 0;
        out += kTakeOverSequence;
        InvalidateView(term.view);
    }
    if (!ViewDiffers(localScreen, term.view)) return;
    out.reserve(256);
    RenderChanges(localScreen, term.view, out);
    WriteOut(out);
    NoteGiveBackForSignals();
}

// The keyboard is asked before every character of some output: the kernel at
// most once a millisecond, unless a wait saw the terminal ready.
bool keyboardLookDue = true;
long long keyboardLookedAtUs = 0;

bool TerminalKeyAvailable() {
    if (!term.drawing) return false;
    if (KeyDecoderHasKey(term.decoder)) return true;
    long long now = HeartbeatMicros();
    if (!keyboardLookDue && now - keyboardLookedAtUs < 1000 && now >= keyboardLookedAtUs)
        return false;
    keyboardLookDue = false;
    keyboardLookedAtUs = now;
    PumpInput();
    return KeyDecoderHasKey(term.decoder);
}

// The watcher at the keyboard types as the sysop does, beside the terminal.
bool LocalKeyAvailable() {
    bool local = TerminalKeyAvailable();
    return WatchKeyAvailable() || local;
}

void TerminalNoteReady() {
    keyboardLookDue = true;
}

bool LocalKeysQuiet() {
    if (keyboardLookDue) return false;
    if (term.drawing && (KeyDecoderHasKey(term.decoder) || KeyDecoderInSequence(term.decoder)))
        return false;
    return !WatchKeyAvailable();
}

PcKey ReadLocalKey() {
    TerminalRefresh();
    for (;;) {
        PcKey key;
        if (term.drawing) {
            PumpInput();
            if (KeyDecoderTake(term.decoder, key)) return key;
        }
        if (WatchKeyAvailable() && WatchTakeKey(key)) return key;
        // Keys come from the terminal and from a watcher; with neither, none ever comes.
        constexpr int kMaxFds = 16;
        struct pollfd fds[kMaxFds];
        int n = 0;
        if (term.drawing && term.inFd >= 0) fds[n++] = {term.inFd, POLLIN, 0};
        int firstWatchFd = n;
        n += WatchPollFds(fds + n, kMaxFds - n);
        if (n == 0) WaitForever();
        int ready = poll(fds, static_cast<nfds_t>(n), TerminalEscapeRemainingMs());
        if (ready < 0) {
            ServiceSignals();
            continue;
        }
        for (int i = firstWatchFd; i < n; ++i) {
            if (fds[i].revents != 0) {
                WatchService(true);
                break;
            }
        }
    }
}

bool TerminalKeyDecoded() {
    return (term.drawing && KeyDecoderHasKey(term.decoder)) || WatchKeyDecoded();
}

int TerminalEscapeRemainingMs() {
    int watchLeft = WatchEscapeRemainingMs();
    if (!term.drawing || !KeyDecoderInSequence(term.decoder)) return watchLeft;
    long long left = term.lastByteMs + kEscapeTimeoutMs - MonotonicMillis();
    int own = left < 0 ? 0 : static_cast<int>(left);
    return watchLeft >= 0 && watchLeft < own ? watchLeft : own;
}

void TerminalStopFromSignal() {
    if (!signalRestoreArmed) return;  // not raw: suspended for a program, or not the door's
    // The door goes on after the stop: its watch socket stays.
    GiveBackFromSignal();
    givenBackForStop = 1;
}

void TerminalResizedFromSignal() {
    resized = 1;
}

void TerminalContinueFromSignal() {
    if (!signalRestoreArmed && !givenBackForStop) return;
    givenBackForStop = 0;
    SetRawModes();
    signalRestoreArmed = 1;
    redrawWhole = 1;
}

}  // namespace platform
