// The door's side of the watch socket: where it lives, who may connect, and
// what each watcher has been sent.
#include "platform/watch_socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/standard_error.h"

namespace platform {
namespace {

using watch::Frame;
using watch::Role;
using watch::Type;

constexpr const char* kDefaultName = "fortuinv.watch";
constexpr const char* kNodeNamePrefix = "fortuinv.";
constexpr const char* kNodeNameSuffix = ".watch";
constexpr int kEscapeTimeoutMs = 50;
constexpr int kMaxClients = 8;
// While the door is busy (long output), the socket is looked at this often.
constexpr int kServiceIntervalMs = 20;
// A connection that has not said what it wants by then is dropped.
constexpr long long kGreetingMs = 5000;
constexpr std::size_t kMaxInput = 4 * watch::kMaxPayload;
// What one connection may make the door read per service interval: a flood of
// keys waits in the kernel (and holds its sender up) instead of taking the
// door's time from the caller.
constexpr std::size_t kReadBudget = 4096;
// The program's output waiting for a slow watcher; beyond it the program waits.
constexpr std::size_t kMaxRelayQueue = 64 * 1024;

// A connection begins in Greeting. A valid Attach makes it Attached; a Query or a refused version
// makes it Closing, which lasts until the queued answer has left.
enum class ClientState { Greeting, Attached, Closing };

struct Client {
    int fd = -1;
    ClientState state = ClientState::Greeting;
    bool keyboard = false;
    bool behind = true;  // its copy of the screen is unknown: send every row
    bool haveTerminal = false;
    bool inProgram = false;  // shown the sysop's program on the relay
    watch::TerminalSize size{kScreenCols, kScreenRows};
    long long connectedMs = 0;
    long long budgetFromMs = 0;  // the interval its read budget counts in
    std::size_t budgetUsed = 0;
    std::string in;
    std::string out;  // at most one frame (or greeting) waits here
    // The screen as last queued for this watcher, the base for finding changed rows. It counts
    // only while `behind` is false.
    LocalScreen shown;
};

struct WatchSocket {
    int listenFd = -1;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<Client> clients;
    KeyDecoder decoder;
    long long lastKeyByteMs = 0;
    long long lastServiceMs = 0;
    watch::NodeInfo (*infoSource)() = nullptr;
    void (*placeReporter)(const std::string&) = nullptr;
    // The default place: beside the drop file, once the door knows it.
    bool wanted = false;
    bool homeKnown = false;
    std::string homeDir;
    std::string startDir;
    int node = 0;
    // While a program runs on the relayed pseudo-terminal: its master side.
    int relayMaster = -1;
};

WatchSocket ws;

// Kept apart for the signal path.
char signalPath[sizeof(sockaddr_un::sun_path)];
// Set last when opening and cleared first when closing, so the signal path acts only on a complete
// path and identity.
volatile sig_atomic_t signalArmed = 0;
dev_t signalDev = 0;
ino_t signalIno = 0;

void Complain(const std::string& path, const std::string& why) {
    WarnOnStandardError("Cannot open the watch socket " + path + ": " + why +
                        "; running without it.\n");
}

// The path TAVO_WATCH names (set and not empty), or none for "off".
std::optional<std::string> ChosenPath() {
    std::optional<std::string> v = GetEnv("TAVO_WATCH");
    std::string lower;
    for (char c : *v) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lower == "off") return std::nullopt;
    std::string path = ResolvePath(*v);
    if (!path.empty() && path[0] != '/') path = CurrentDirectory() + "/" + path;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        path += std::string("/") + kDefaultName;
    return path;
}

bool NamedByEnvironment() {
    std::optional<std::string> v = GetEnv("TAVO_WATCH");
    return v && !v->empty();
}

std::string InDirectory(const std::string& dir, const std::string& name) {
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

std::string Absolute(const std::string& dir) {
    std::string path = ResolvePath(dir);
    if (!path.empty() && path[0] != '/') path = InDirectory(CurrentDirectory(), path);
    return path;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path as long as the array is refused too, which keeps one byte for the final zero that
    // memset put there. The copy into signalPath in WatchOpen depends on this limit.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// True when a live process accepts connections on the socket at the path.
bool SomeoneAnswers(const sockaddr_un& addr) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: leave it alone
    int r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // Saved before close, which may overwrite errno.
    int err = errno;
    close(fd);
    if (r == 0) return true;
    // Only these two errors show that nobody listens. Any other, such as a denied permission,
    // counts as an answer, so WatchOpen leaves the file in place.
    return !(err == ECONNREFUSED || err == ENOENT);
}

// Binds with mode 0600 from the start, so there is no moment in which another
// user could connect.
int BindListener(const sockaddr_un& addr, int& err) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // 0777 without 0177 leaves 0600. The mask belongs to the whole process, so it is put back
    // right after bind.
    mode_t old = umask(0177);
    int r = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    err = errno;
    umask(old);
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The kernel supplies the peer's user id, so the peer cannot simply claim one. The door's own
// effective user and root may connect; if the id cannot be read, the answer is no.
bool PeerAllowed(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

void CloseClient(Client& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
}

void Queue(Client& c, Type type, std::string_view payload = {}) {
    watch::AppendFrame(c.out, type, payload);
}

// Writes what waits, never blocking; false when the connection is gone.
bool Flush(Client& c) {
    while (!c.out.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it the door would get
        // SIGPIPE, which ends a process by default.
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket buffer is no failure. The rest stays in c.out, and WatchPollFds asks for
        // POLLOUT as long as it does.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

// Queues the changed rows and the cursor, or nothing when both match what was queued before. The
// caller has to call Flush to get the bytes moving.
void SendScreen(Client& c) {
    std::uint32_t rows = c.behind ? watch::kAllRows : watch::ChangedRows(localScreen, c.shown);
    if (rows == 0 && c.shown.curX == localScreen.curX && c.shown.curY == localScreen.curY) return;
    Queue(c, Type::Screen, watch::EncodeScreen(localScreen, rows));
    // Recorded when queued, not when received. That is enough because a stream socket delivers in
    // order, and a broken connection is closed rather than resumed.
    c.shown.cells = localScreen.cells;
    c.shown.curX = localScreen.curX;
    c.shown.curY = localScreen.curY;
    c.behind = false;
}

// At most one client holds the keyboard, since OnAttach and PassKeyboard grant it only when this
// finds none. The pointer goes stale once a client is added to or erased from the list.
Client* KeyboardClient() {
    for (Client& c : ws.clients) {
        if (c.fd >= 0 && c.state == ClientState::Attached && c.keyboard) return &c;
    }
    return nullptr;
}

// The keyboard goes to the longest-attached watcher when its holder leaves.
void PassKeyboard() {
    if (KeyboardClient()) return;
    // A fresh decoder keeps an escape sequence the old holder left unfinished from mixing with the
    // new holder's bytes. Keys not yet taken are dropped as well.
    ws.decoder = KeyDecoder{};
    for (Client& c : ws.clients) {
        if (c.fd < 0 || c.state != ClientState::Attached) continue;
        c.keyboard = true;
        // The watcher already had a Welcome as LooksOnly; this second one tells it about the new
        // role.
        Queue(c, Type::Welcome, std::string(1, static_cast<char>(Role::Keyboard)));
        return;
    }
}

void OnAttach(Client& c, const Frame& f) {
    if (!watch::DecodeAttach(f.payload, c.haveTerminal, c.size)) {
        Queue(c, Type::Refused, "This door speaks another version of the watch protocol.");
        c.state = ClientState::Closing;
        return;
    }
    c.state = ClientState::Attached;
    c.keyboard = KeyboardClient() == nullptr;
    if (c.keyboard) ws.decoder = KeyDecoder{};
    Queue(c, Type::Welcome,
          std::string(1, static_cast<char>(c.keyboard ? Role::Keyboard : Role::LooksOnly)));
    c.behind = true;
    SendScreen(c);
}

// Without an info source the default NodeInfo is sent. Closing lets the answer leave before
// ServiceNow ends the connection.
void OnQuery(Client& c) {
    watch::NodeInfo info;
    if (ws.infoSource) info = ws.infoSource();
    Queue(c, Type::Info, watch::EncodeInfo(info));
    c.state = ClientState::Closing;
}

// The program's terminal takes the watcher's size, and its programs are told.
void SizeRelay(const Client& c) {
    if (ws.relayMaster < 0 || !c.keyboard || c.size.cols <= 0 || c.size.rows <= 0) return;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(c.size.cols);
    size.ws_row = static_cast<unsigned short>(c.size.rows);
    ioctl(ws.relayMaster, TIOCSWINSZ, &size);
}

// Typed into the program; what its terminal cannot take now is dropped, as
// keys beyond a full type-ahead are.
void KeysToRelay(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = write(ws.relayMaster, keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OnKeys(Client& c, const Frame& f) {
    if (!c.keyboard) return;  // a watcher that only looks types nothing
    if (ws.relayMaster >= 0) {
        KeysToRelay(f.payload);
        return;
    }
    for (char b : f.payload) {
        if (KeyDecoderRoom(ws.decoder) < 3)
            break;  // a flood is dropped, as a full BIOS buffer does
        KeyDecoderFeed(ws.decoder, static_cast<std::uint8_t>(b));
    }
    ws.lastKeyByteMs = MonotonicMillis();
}

void HandleFrame(Client& c, const Frame& f) {
    switch (f.type) {
        case Type::Attach:
            if (c.state == ClientState::Greeting) OnAttach(c, f);
            break;
        case Type::Query:
            if (c.state == ClientState::Greeting) OnQuery(c);
            break;
        case Type::Keys:
            if (c.state == ClientState::Attached) OnKeys(c, f);
            break;
        case Type::Resize:
            if (watch::DecodeSize(f.payload, c.size)) SizeRelay(c);
            break;
        default:
            break;  // door-to-watcher types are no business of a watcher
    }
}

bool Resting(const Client& c, long long now) {
    return c.budgetUsed >= kReadBudget && now - c.budgetFromMs < kServiceIntervalMs;
}

// Reads what the connection has, up to its budget; false when it has gone or
// misbehaved.
bool ReadClient(Client& c) {
    for (;;) {
        long long now = MonotonicMillis();
        if (now - c.budgetFromMs >= kServiceIntervalMs) {
            c.budgetFromMs = now;
            c.budgetUsed = 0;
        }
        if (c.budgetUsed >= kReadBudget) return true;
        char buf[1024];
        struct iovec iov {
            buf, sizeof buf
        };
        alignas(struct cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        struct msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(c.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        // A watcher has no descriptor to give: whatever comes is closed unused.
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
            std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
                close(fd);
            }
        }
        c.budgetUsed += static_cast<std::size_t>(n);
        c.in.append(buf, static_cast<std::size_t>(n));
        Frame f;
        for (;;) {
            watch::ParseResult r = watch::TakeFrame(c.in, f);
            if (r == watch::ParseResult::Garbage) return false;
            if (r == watch::ParseResult::NeedMore) break;
            HandleFrame(c, f);
        }
        if (c.in.size() > kMaxInput) return false;
    }
}

void AcceptClients() {
    for (;;) {
        int fd = accept4(ws.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN, or out of descriptors: try again later
        }
        Client c;
        c.fd = fd;
        c.connectedMs = MonotonicMillis();
        if (!PeerAllowed(fd)) {
            Queue(c, Type::Refused, "This door runs as another user.");
            Flush(c);
            CloseClient(c);
            continue;
        }
        if (static_cast<int>(ws.clients.size()) >= kMaxClients) {
            // A watcher that has greeted keeps its place: the oldest connection
            // that has said nothing yet makes room.
            Client* silent = nullptr;
            for (Client& old : ws.clients) {
                if (old.fd >= 0 && old.state == ClientState::Greeting &&
                    (!silent || old.connectedMs < silent->connectedMs))
                    silent = &old;
            }
            if (!silent) {
                Queue(c, Type::Refused, "Too many watchers on this door.");
                Flush(c);
                CloseClient(c);
                continue;
            }
            CloseClient(*silent);
            std::erase_if(ws.clients, [](const Client& old) { return old.fd < 0; });
        }
        // What it sent with its connect is read now, so that a watcher's
        // greeting counts before the next connection does.
        if (!ReadClient(c) || !Flush(c)) {
            CloseClient(c);
            continue;
        }
        ws.clients.push_back(std::move(c));
    }
}

// The keyboard flag is read before the erase, because it goes away with the entry.
void DropClosed() {
    bool lostKeyboard = false;
    for (Client& c : ws.clients) {
        if (c.fd >= 0) continue;
        lostKeyboard = lostKeyboard || c.keyboard;
    }
    std::erase_if(ws.clients, [](const Client& c) { return c.fd < 0; });
    if (lostKeyboard) PassKeyboard();
}

void ServiceNow() {
    ws.lastServiceMs = MonotonicMillis();
    struct pollfd fds[kMaxClients + 1];
    int n = WatchPollFds(fds, kMaxClients + 1);
    if (n > 0 && poll(fds, static_cast<nfds_t>(n), 0) > 0) {
        for (int i = 1; i < n; ++i) {
            Client& c = ws.clients[static_cast<std::size_t>(i - 1)];
            short ev = fds[i].revents;
            bool alive = c.fd >= 0;
            if (alive && (ev & (POLLIN | POLLHUP | POLLERR))) alive = ReadClient(c);
            if (alive) alive = Flush(c);
            if (alive && c.state == ClientState::Closing && c.out.empty()) alive = false;
            if (!alive) CloseClient(c);
        }
        // After the others: accepting may close one of them to make room.
        if (fds[0].revents & POLLIN) AcceptClients();
    }
    // Also when nothing stirred: a connection that stays silent gives its
    // place up, and one closed while sending hands the keyboard on.
    for (Client& c : ws.clients) {
        if (c.fd >= 0 && c.state == ClientState::Greeting &&
            ws.lastServiceMs - c.connectedMs > kGreetingMs) {
            CloseClient(c);
        }
    }
    DropClosed();
}

}  // namespace

namespace {

// Binds the socket at `path`; -1 with the reason why not.
int OpenAt(const std::string& path, std::string& why) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) {
        why = "the path is too long for a socket";
        return -1;
    }
    int err = 0;
    int fd = BindListener(addr, err);
    if (fd < 0 && err == EADDRINUSE) {
        // Something is there. Only a socket nobody answers on any more (a killed
        // door's) is replaced; lstat, so a link is never followed, and unlink
        // removes a name, never what a link points at.
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            err = errno;
        } else if (!S_ISSOCK(st.st_mode)) {
            why = "something other than a socket has that name";
            return -1;
        } else if (SomeoneAnswers(addr)) {
            why = "another door answers on it";
            return -1;
        } else if (unlink(path.c_str()) == 0 || errno == ENOENT) {
            fd = BindListener(addr, err);
        } else {
            err = errno;
        }
    }
    if (fd < 0) {
        why = std::strerror(err);
        return -1;
    }
    if (listen(fd, kMaxClients) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

void Opened(int fd, const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    auto source = ws.infoSource;
    auto reporter = ws.placeReporter;
    WatchSocket kept;
    kept.homeKnown = ws.homeKnown;
    kept.homeDir = ws.homeDir;
    kept.startDir = ws.startDir;
    kept.node = ws.node;
    ws = std::move(kept);
    ws.infoSource = source;
    ws.placeReporter = reporter;
    ws.listenFd = fd;
    ws.path = path;
    ws.dev = st.st_dev;
    ws.ino = st.st_ino;
    std::memcpy(signalPath, path.c_str(), path.size() + 1);
    signalDev = st.st_dev;
    signalIno = st.st_ino;
    signalArmed = 1;
}

// Beside the drop file; when that directory cannot take it, or another node's
// door answers there, under the node's own name there or in the start
// directory. A place other than the first is told where the sysop looks.
void OpenAtHome() {
    const std::string nodeName =
        kNodeNamePrefix + std::to_string(ws.node < 0 ? 0 : ws.node) + kNodeNameSuffix;
    std::vector<std::string> places = {InDirectory(ws.homeDir, kDefaultName),
                                       InDirectory(ws.homeDir, nodeName)};
    if (!ws.startDir.empty() && ws.startDir != ws.homeDir)
        places.push_back(InDirectory(ws.startDir, nodeName));
    std::string tried;
    for (const std::string& path : places) {
        std::string why;
        int fd = OpenAt(path, why);
        if (fd >= 0) {
            Opened(fd, path);
            if (!tried.empty()) {
                std::string note = "Watch socket " + path + " (" + tried + ")";
                WarnOnStandardError("fortuinv: " + note + ".\n");
                if (ws.placeReporter) ws.placeReporter(note);
            }
            return;
        }
        tried += (tried.empty() ? "" : "; ") + path + ": " + why;
    }
    WarnOnStandardError("Cannot open the watch socket: " + tried + "; running without it.\n");
}

}  // namespace

void WatchOpen(bool haveSysopTerminal) {
    if (ws.listenFd >= 0) return;
    if (!NamedByEnvironment()) {
        // The default place is known only once the drop file is found.
        if (haveSysopTerminal) return;
        ws.wanted = true;
        if (ws.homeKnown) OpenAtHome();
        return;
    }
    std::optional<std::string> chosen = ChosenPath();
    if (!chosen) return;
    std::string why;
    int fd = OpenAt(*chosen, why);
    if (fd < 0) {
        Complain(*chosen, why);
        return;
    }
    Opened(fd, *chosen);
}

void WatchSetHome(const std::string& dropFileDir, int node) {
    ws.startDir = Absolute(CurrentDirectory());
    ws.homeDir = dropFileDir.empty() ? ws.startDir : Absolute(dropFileDir);
    while (ws.homeDir.size() > 1 && ws.homeDir.back() == '/') ws.homeDir.pop_back();
    ws.node = node;
    ws.homeKnown = true;
    if (ws.wanted && ws.listenFd < 0) OpenAtHome();
}

void SetWatchPlaceReporter(void (*reporter)(const std::string& note)) {
    ws.placeReporter = reporter;
}

void WatchClose() {
    if (ws.listenFd < 0) return;
    signalArmed = 0;
    for (Client& c : ws.clients) CloseClient(c);
    ws.clients.clear();
    close(ws.listenFd);
    struct stat st {};
    // Only our own socket goes: the name may have been taken over meanwhile.
    if (lstat(ws.path.c_str(), &st) == 0 && st.st_dev == ws.dev && st.st_ino == ws.ino)
        unlink(ws.path.c_str());
    auto source = ws.infoSource;
    auto reporter = ws.placeReporter;
    ws = WatchSocket{};
    ws.infoSource = source;
    ws.placeReporter = reporter;
}

// Uses only lstat, unlink and plain static data, which a signal handler may use; strings and the
// client list are left alone. Open descriptors are not closed here.
void WatchCloseFromSignal() {
    if (!signalArmed) return;
    signalArmed = 0;
    struct stat st {};
    if (lstat(signalPath, &st) == 0 && st.st_dev == signalDev && st.st_ino == signalIno)
        unlink(signalPath);
}

// Empty while no socket is open. The pointer refers to ws.path, so it must not be kept past
// WatchClose.
const char* WatchSocketPath() {
    return ws.listenFd >= 0 ? ws.path.c_str() : "";
}

void WatchRefresh() {
    for (Client& c : ws.clients) {
        if (c.fd < 0 || c.state != ClientState::Attached) continue;
        // A watcher still taking the last frame is skipped; it catches up whole.
        if (!c.out.empty()) {
            // Skipping keeps c.out from growing with a slow watcher; the next screen it gets has
            // all rows.
            c.behind = true;
            continue;
        }
        SendScreen(c);
        if (!Flush(c)) CloseClient(c);
    }
}

int WatchPollFds(struct pollfd* fds, int max) {
    if (ws.listenFd < 0 || max < 1) return 0;
    int n = 0;
    fds[n++] = {ws.listenFd, POLLIN, 0};
    long long now = MonotonicMillis();
    for (const Client& c : ws.clients) {
        if (n >= max) break;
        // One that has used its budget is read again in the next interval.
        short events = Resting(c, now) ? 0 : POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds[n++] = {c.fd, events, 0};
    }
    return n;
}

// WaitForInputOrTimeout forces the round, since poll has just reported something. Other callers
// may ask far more often and are held to one round per 20 ms.
void WatchService(bool force) {
    if (ws.listenFd < 0) return;
    if (!force && MonotonicMillis() - ws.lastServiceMs < kServiceIntervalMs) return;
    ServiceNow();
}

bool WatchKeyDecoded() {
    return ws.listenFd >= 0 && KeyDecoderHasKey(ws.decoder);
}

bool WatchKeyAvailable() {
    if (ws.listenFd < 0) return false;
    WatchService(false);
    // Tested after the service round, so bytes just read restart the time before the sequence is
    // given up as unfinished.
    if (KeyDecoderInSequence(ws.decoder) &&
        MonotonicMillis() - ws.lastKeyByteMs >= kEscapeTimeoutMs) {
        KeyDecoderTimeout(ws.decoder);
    }
    return KeyDecoderHasKey(ws.decoder);
}

bool WatchTakeKey(PcKey& key) {
    return ws.listenFd >= 0 && KeyDecoderTake(ws.decoder, key);
}

// -1 means no sequence is open. With the last byte at 1000 ms, the result is 20 at 1030 and 0 from
// 1050 on, so a wait ends in time for WatchKeyAvailable to act.
int WatchEscapeRemainingMs() {
    if (ws.listenFd < 0 || !KeyDecoderInSequence(ws.decoder)) return -1;
    long long left = ws.lastKeyByteMs + kEscapeTimeoutMs - MonotonicMillis();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool WatchProgramRelayed() {
    Client* c = KeyboardClient();
    return c && c->haveTerminal;
}

bool WatchProgramRefused() {
    return ws.listenFd >= 0 && !TerminalPresent() && KeyboardClient() && !WatchProgramRelayed();
}

void WatchProgramSize(int& cols, int& rows) {
    Client* c = KeyboardClient();
    cols = c && c->size.cols > 0 ? c->size.cols : kScreenCols;
    rows = c && c->size.rows > 0 ? c->size.rows : kScreenRows;
}

void WatchProgramStarts(int master) {
    ws.relayMaster = master;
    Client* c = KeyboardClient();
    if (!c) return;
    c->inProgram = true;
    SizeRelay(*c);
    Queue(*c, Type::ProgramStarts);
    if (!Flush(*c)) CloseClient(*c);
}

void WatchRelay(const std::function<bool()>& programEnded) {
    bool masterOpen = ws.relayMaster >= 0;
    // After the end, what is left is taken in a bounded number of reads: a
    // background child of the program may hold its terminal and go on writing.
    int readsAfterEnd = 64;
    for (;;) {
        // Asked before the last read, so that what the program wrote before it
        // ended is still taken.
        bool ended = programEnded();
        Client* c = KeyboardClient();
        if (c && !c->inProgram) c = nullptr;
        if (!c && ws.relayMaster >= 0) {
            // The watcher has gone: its program's terminal hangs up, as a
            // terminal's does when it is closed.
            close(ws.relayMaster);
            ws.relayMaster = -1;
            masterOpen = false;
        }
        struct pollfd fds[2];
        nfds_t n = 0;
        int masterAt = -1, clientAt = -1;
        if (masterOpen && c && c->out.size() < kMaxRelayQueue) {
            masterAt = static_cast<int>(n);
            fds[n++] = {ws.relayMaster, POLLIN, 0};
        }
        if (c) {
            clientAt = static_cast<int>(n);
            short events = Resting(*c, MonotonicMillis()) ? 0 : POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            fds[n++] = {c->fd, events, 0};
        }
        int ready = poll(fds, n, ended ? 0 : kServiceIntervalMs);
        if (ready < 0 && errno != EINTR) ready = 0;
        bool more = false;
        if (ready > 0 && masterAt >= 0 && fds[masterAt].revents) {
            char buf[4096];
            ssize_t got = read(ws.relayMaster, buf, sizeof buf);
            if (got > 0) {
                Queue(*c, Type::ProgramOutput,
                      std::string_view(buf, static_cast<std::size_t>(got)));
                more = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                masterOpen = false;  // no writer left on the program's side
            }
        }
        if (c && ready > 0 && clientAt >= 0) {
            short ev = fds[clientAt].revents;
            bool alive = !(ev & (POLLIN | POLLHUP | POLLERR)) || ReadClient(*c);
            if (alive) alive = Flush(*c);
            if (!alive) CloseClient(*c);
        } else if (c && !Flush(*c)) {
            CloseClient(*c);
        }
        if (ended && (!more || --readsAfterEnd <= 0)) break;
    }
    // The last output reaches the watcher before the door's screen does.
    if (Client* c = KeyboardClient(); c && c->inProgram) {
        long long until = MonotonicMillis() + 1000;
        while (!c->out.empty() && MonotonicMillis() < until) {
            struct pollfd p {
                c->fd, POLLOUT, 0
            };
            poll(&p, 1, 50);
            if (!Flush(*c)) {
                CloseClient(*c);
                break;
            }
        }
    }
}

void WatchProgramEnded() {
    if (ws.relayMaster >= 0) close(ws.relayMaster);
    ws.relayMaster = -1;
    for (Client& c : ws.clients) {
        if (c.fd < 0 || c.state != ClientState::Attached) continue;
        if (c.inProgram) Queue(c, Type::ProgramEnded);
        c.inProgram = false;
        c.behind = true;
        SendScreen(c);
        if (!Flush(c)) CloseClient(c);
    }
}

// The function is called anew for each Query, inside the service round; a null pointer makes
// queries answer with the default values.
void SetWatchInfoSource(watch::NodeInfo (*source)()) {
    ws.infoSource = source;
}

}  // namespace platform
