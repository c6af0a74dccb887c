// The door's side of the watch socket: where it lives, who may connect, and
// what each watcher has been sent.
#include "platform/watch_socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
constexpr int kEscapeTimeoutMs = 50;
constexpr int kMaxClients = 8;
// While the door is busy (long output), the socket is looked at this often.
constexpr int kServiceIntervalMs = 20;
// A connection that has not said what it wants by then is dropped.
constexpr long long kGreetingMs = 5000;
// How long a program start waits for the watcher to give its terminal up.
constexpr int kProgramReadyMs = 2000;
// Four payloads make 32768 bytes, well above the largest whole frame (3 + 8192), so a frame that
// is still arriving stays under the limit.
constexpr std::size_t kMaxInput = 4 * watch::kMaxPayload;

// A connection begins in Greeting. A valid Attach makes it Attached; a Query or a refused version
// makes it Closing, which lasts until the queued answer has left.
enum class ClientState { Greeting, Attached, Closing };

// Owns fd and lentTty but has no destructor: CloseClient has to run before an entry is erased, or
// the descriptors leak. A closed entry stays in the list with fd -1 until DropClosed removes it.
struct Client {
    int fd = -1;
    ClientState state = ClientState::Greeting;
    bool keyboard = false;
    bool programReady = false;
    bool behind = true;  // its copy of the screen is unknown: send every row
    int lentTty = -1;
    long long connectedMs = 0;
    std::string in;
    std::string out;  // at most one frame (or greeting) waits here
    // The screen as last queued for this watcher, the base for finding changed rows. It counts
    // only while `behind` is false.
    LocalScreen shown;
};

// listenFd >= 0 means the socket is open, and the public functions test that first. dev and ino
// identify the socket file that was created, so that closing removes no other. The one decoder
// serves whichever client holds the keyboard.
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

// No value means no socket. A set TAVO_WATCH decides alone: "off" in any case disables the socket,
// and a path opens it even when the sysop has a terminal. Unset or empty, the socket goes into the
// current directory, and only when there is no sysop terminal.
std::optional<std::string> ChosenPath(bool haveSysopTerminal) {
    std::optional<std::string> v = GetEnv("TAVO_WATCH");
    if (v && !v->empty()) {
        std::string lower;
        for (char c : *v) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (lower == "off") return std::nullopt;
        std::string path = ResolvePath(*v);
        // Made absolute so that the lstat and unlink at closing still find the file if the current
        // directory has changed by then.
        if (!path.empty() && path[0] != '/') path = CurrentDirectory() + "/" + path;
        struct stat st {};
        // An existing directory gets the default name added: /run/door becomes
        // /run/door/fortuinv.watch.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            path += std::string("/") + kDefaultName;
        return path;
    }
    if (haveSysopTerminal) return std::nullopt;
    std::string dir = CurrentDirectory();
    if (dir.empty()) return std::nullopt;
    return dir + (dir.back() == '/' ? "" : "/") + kDefaultName;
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

// Leaves the entry and its keyboard flag in place: loops over the list go on undisturbed, and
// DropClosed can still see that the keyboard was lost. A second call does nothing, because both
// descriptors are then -1.
void CloseClient(Client& c) {
    if (c.fd >= 0) close(c.fd);
    if (c.lentTty >= 0) close(c.lentTty);
    c.fd = -1;
    c.lentTty = -1;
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
    if (f.payload.empty() || static_cast<std::uint8_t>(f.payload[0]) != watch::kVersion) {
        Queue(c, Type::Refused, "This door speaks another version of the watch protocol.");
        c.state = ClientState::Closing;
        return;
    }
    c.state = ClientState::Attached;
    // c is already Attached here, but its own keyboard flag is still false, so the search can only
    // find another client.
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

void OnKeys(Client& c, const Frame& f) {
    if (!c.keyboard) return;  // a watcher that only looks types nothing
    for (char b : f.payload) {
        if (KeyDecoderRoom(ws.decoder) < 3)
            break;  // a flood is dropped, as a full BIOS buffer does
        KeyDecoderFeed(ws.decoder, static_cast<std::uint8_t>(b));
    }
    // Restarts the 50 ms that WatchKeyAvailable allows for the rest of an escape sequence.
    ws.lastKeyByteMs = MonotonicMillis();
}

// Frames that do not fit the client's state are ignored without an error, for example a second
// Attach or Keys before the first.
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
        case Type::ProgramReady:
            // Read only by WatchProgramStarts, which clears it first, so a ProgramReady sent too
            // early does not count.
            c.programReady = true;
            break;
        default:
            break;  // door-to-watcher types are no business of a watcher
    }
}

// Takes a descriptor that came with the bytes: kept as the lent terminal when it
// is one and none came before, closed otherwise.
void TakePassedFd(Client& c, int fd) {
    if (c.lentTty < 0 && isatty(fd)) {
        c.lentTty = fd;
    } else {
        close(fd);
    }
}

// Reads what the connection has; false when it has gone or misbehaved.
bool ReadClient(Client& c) {
    // Reads until the socket is empty, handling the complete frames after each piece, since one
    // read may hold several frames or only part of one.
    for (;;) {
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
        // MSG_CMSG_CLOEXEC keeps a descriptor received here from being inherited by a program the
        // door starts.
        ssize_t n = recvmsg(c.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
            // The header's share is taken off first. Where CMSG_LEN(0) is 16, a cmsg_len of 24
            // means two descriptors.
            std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                // Copied with memcpy because CMSG_DATA need not be aligned for an int.
                std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
                TakePassedFd(c, fd);
            }
        }
        // Descriptors are taken before the frames are parsed, so a terminal sent along with Attach
        // is already in place when that frame is handled.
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

// Takes every waiting connection; the listener is non-blocking, so accept4 ends the loop with
// EAGAIN when none is left.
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
        // A refused connection gets one attempt at sending the reason and is closed without
        // entering the list.
        if (!PeerAllowed(fd)) {
            Queue(c, Type::Refused, "This door runs as another user.");
            Flush(c);
            CloseClient(c);
            continue;
        }
        // This limit also keeps the poll array in ServiceNow, kMaxClients + 1 entries, large
        // enough for the listener and all clients.
        if (static_cast<int>(ws.clients.size()) >= kMaxClients) {
            Queue(c, Type::Refused, "Too many watchers on this door.");
            Flush(c);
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

// One round over the socket without waiting: accept, read, send, close what has ended, and only
// then shrink the list.
void ServiceNow() {
    ws.lastServiceMs = MonotonicMillis();
    struct pollfd fds[kMaxClients + 1];
    int n = WatchPollFds(fds, kMaxClients + 1);
    if (n > 0 && poll(fds, static_cast<nfds_t>(n), 0) > 0) {
        if (fds[0].revents & POLLIN) AcceptClients();
        // n still counts the clients from before AcceptClients, which adds at the end, so fds[i]
        // goes with clients[i - 1]. Newcomers are looked at in the next round.
        for (int i = 1; i < n; ++i) {
            // Fetched only after AcceptClients, as adding a client may move the whole list in
            // memory.
            Client& c = ws.clients[static_cast<std::size_t>(i - 1)];
            short ev = fds[i].revents;
            bool alive = c.fd >= 0;
            if (alive && (ev & (POLLIN | POLLHUP | POLLERR))) alive = ReadClient(c);
            if (alive) alive = Flush(c);
            // An answer or refusal has to leave completely before its connection is closed.
            if (alive && c.state == ClientState::Closing && c.out.empty()) alive = false;
            if (!alive) CloseClient(c);
        }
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

// Does nothing when already open. Each failure after the path is chosen is reported and leaves the
// watch closed, while the door runs on.
void WatchOpen(bool haveSysopTerminal) {
    if (ws.listenFd >= 0) return;
    std::optional<std::string> chosen = ChosenPath(haveSysopTerminal);
    if (!chosen) return;
    const std::string& path = *chosen;
    sockaddr_un addr;
    if (!FillAddress(path, addr)) {
        Complain(path, "the path is too long for a socket");
        return;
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
            Complain(path, "something other than a socket has that name");
            return;
        } else if (SomeoneAnswers(addr)) {
            Complain(path, "another door answers on it");
            return;
        } else if (unlink(path.c_str()) == 0 || errno == ENOENT) {
            // ENOENT from unlink means that the name went away by itself, which frees it just as
            // well. If this second bind fails, its error is reported below.
            fd = BindListener(addr, err);
        } else {
            err = errno;
        }
    }
    if (fd < 0) {
        Complain(path, std::strerror(err));
        return;
    }
    struct stat st {};
    // The lstat records which file the bind created; WatchClose and the signal path compare
    // against it before they unlink.
    if (listen(fd, kMaxClients) != 0 || lstat(path.c_str(), &st) != 0) {
        Complain(path, std::strerror(errno));
        close(fd);
        return;
    }
    ws = WatchSocket{};
    ws.listenFd = fd;
    ws.path = path;
    ws.dev = st.st_dev;
    ws.ino = st.st_ino;
    // Fits with its final zero, because FillAddress has refused longer paths.
    std::memcpy(signalPath, path.c_str(), path.size() + 1);
    signalDev = st.st_dev;
    signalIno = st.st_ino;
    signalArmed = 1;
}

void WatchClose() {
    if (ws.listenFd < 0) return;
    // Disarmed before anything is taken down, so a signal from here on leaves the file to this
    // function.
    signalArmed = 0;
    for (Client& c : ws.clients) CloseClient(c);
    ws.clients.clear();
    close(ws.listenFd);
    struct stat st {};
    // Only our own socket goes: the name may have been taken over meanwhile.
    if (lstat(ws.path.c_str(), &st) == 0 && st.st_dev == ws.dev && st.st_ino == ws.ino)
        unlink(ws.path.c_str());
    auto source = ws.infoSource;
    ws = WatchSocket{};
    ws.infoSource = source;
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

// The listener comes first and the clients follow in list order, which ServiceNow relies on.
// Closed clients keep their place with fd -1, which poll ignores, so the positions still match.
int WatchPollFds(struct pollfd* fds, int max) {
    if (ws.listenFd < 0 || max < 1) return 0;
    int n = 0;
    fds[n++] = {ws.listenFd, POLLIN, 0};
    for (const Client& c : ws.clients) {
        if (n >= max) break;
        short events = POLLIN;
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

// The client still owns the descriptor and closes it in CloseClient, so the caller must not close
// it.
int WatchProgramTerminal() {
    Client* c = KeyboardClient();
    return c ? c->lentTty : -1;
}

// True when the watch is open but a program would have no terminal at all, neither the door's own
// nor one lent by the keyboard's holder.
bool WatchProgramRefused() {
    return ws.listenFd >= 0 && !TerminalPresent() && WatchProgramTerminal() < 0;
}

// Returns once the watcher answers, the connection fails or two seconds pass, and does not tell
// which. The client pointer stays good because nothing in the loop adds or erases clients.
void WatchProgramStarts() {
    Client* c = KeyboardClient();
    if (!c || c->lentTty < 0) return;
    c->programReady = false;
    Queue(*c, Type::ProgramStarts);
    long long until = MonotonicMillis() + kProgramReadyMs;
    int fd = c->fd;
    while (!c->programReady) {
        long long left = until - MonotonicMillis();
        if (left <= 0) break;
        struct pollfd p {
            // POLLOUT is asked for only while bytes wait; a socket is usually writable, so poll
            // would otherwise return at once and the loop would spin.
            fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0
        };
        // After a signal the loop goes on with what is left of the two seconds, since `until` is
        // fixed.
        if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (!Flush(*c) || ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !ReadClient(*c))) break;
    }
}

void WatchProgramEnded() {
    for (Client& c : ws.clients) {
        if (c.fd < 0 || c.state != ClientState::Attached) continue;
        // Goes only to a keyboard holder that lent its terminal, the same condition under which
        // ProgramStarts is sent.
        if (c.keyboard && c.lentTty >= 0) Queue(c, Type::ProgramEnded);
        // Every attached watcher gets the whole screen, because the program may have drawn over
        // what a terminal showed.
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
