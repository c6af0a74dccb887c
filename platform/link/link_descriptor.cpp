// Descriptor helpers shared by the link back ends.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/link/inherited_descriptors.h"
#include "platform/link/link_backend.h"

namespace platform::link_detail {

// Sorts descriptors into sockets, terminals and the rest, and supplies the steps link back ends
// are built from. AdoptInherited checks and classifies a descriptor, records it in the
// LinkChannel, then sets a terminal raw or turns TCP_NODELAY on. The previous settings stay in the
// channel, so RestoreMode and ReleaseInherited can put them back. HangUpInherited cuts the caller
// off, and its hungUp flag tells ReleaseInherited to close rather than restore. ReadSome and
// WriteSome move bytes without waiting.
DescriptorKind ClassifyDescriptor(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return DescriptorKind::Socket;
    if (isatty(fd)) return DescriptorKind::Tty;
    return DescriptorKind::Other;
}

bool DescriptorValid(int fd) {
    return fd >= 0 && WasInherited(fd);
}

bool SocketHasCaller(int fd) {
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
    // getsockopt writes the result length back into size, so it is set again before each query.
    size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
        return false;
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    // getpeername fails on an unconnected stream socket, which is how one without a caller is told
    // apart.
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0;
}

int ParseDescriptorNumber(const std::string& text) {
    // Nine digits at most keep n within int: 999999999 fits, while ten digits could overflow. The
    // -1 for bad text also fails DescriptorValid, so callers may pass it straight on.
    if (text.empty() || text.size() > 9) return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

void SetRawMode(LinkChannel& link, int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return;
    // Saved before any flag changes, since RestoreMode writes this copy back. If tcgetattr fails,
    // rawModeSet stays as it was and nothing is altered.
    link.savedMode = mode;
    link.rawModeSet = true;
    // cfmakeraw without touching the speed, plus: receiver on, no hang-up on close.
    mode.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF);
    mode.c_oflag &= ~OPOST;
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~(CSIZE | PARENB | HUPCL);
    mode.c_cflag |= CS8 | CREAD;
    // With VMIN 1 and VTIME 0 a blocking read returns once a single byte is there, with no timer.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &mode);
}

void RestoreMode(LinkChannel& link, int fd) {
    if (!link.rawModeSet) return;
    termios mode = link.savedMode;
    // The BBS's mode comes back, except that closing must not hang up the caller.
    mode.c_cflag &= ~HUPCL;
    tcsetattr(fd, TCSANOW, &mode);
    // Clearing the flag makes a second call do nothing, so hang-up and release may both call this.
    link.rawModeSet = false;
}

bool ProbeModemLines(int fd) {
    int lines = 0;
    return ioctl(fd, TIOCMGET, &lines) == 0;
}

void ReplaceWithNull(int fd) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        // Without /dev/null the descriptor is still let go, but its number becomes free for a
        // later open.
        close(fd);
        return;
    }
    if (null != fd) {
        // dup2 keeps the number free of close-on-exec as the inherited one was.
        dup2(null, fd);
        close(null);
    }
}

// The plain translation for links that carry raw bytes: out needs room for n bytes, and the count
// written equals the count read.
std::size_t CopyBytes(LinkChannel&, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
    return n;
}

std::size_t CopyByte(std::uint8_t b, std::uint8_t* out) {
    out[0] = b;
    return 1;
}

// Returns the earlier TCP_NODELAY state, 1 for on and 0 for off, or -1 when the socket is not TCP
// over IPv4 or IPv6 or a call fails. ReleaseInherited turns the option off again only for 0, so a
// socket that already had it on keeps it.
int SetNoDelayIfTcp(int fd) {
    int domain = 0, protocol = 0, before = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return -1;
    if (domain != AF_INET && domain != AF_INET6) return -1;
    len = sizeof protocol;
    if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 || protocol != IPPROTO_TCP)
        return -1;
    len = sizeof before;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &before, &len) != 0) return -1;
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return -1;
    return before != 0 ? 1 : 0;
}

bool AdoptInherited(LinkChannel& link, int fd) {
    if (!DescriptorValid(fd)) return false;
    DescriptorKind kind = ClassifyDescriptor(fd);
    if (kind == DescriptorKind::Other) return false;
    if (kind == DescriptorKind::Socket && !SocketHasCaller(fd)) return false;
    link.in = Descriptor{fd, kind, true};
    // One descriptor serves both directions, so hang-up and release need only act on link.in.
    link.out = link.in;
    link.inherited = true;
    if (kind == DescriptorKind::Tty) {
        SetRawMode(link, fd);
        link.modemLines = ProbeModemLines(fd);
    } else {
        link.savedNoDelay = SetNoDelayIfTcp(fd);
    }
    return true;
}

void HangUpInherited(LinkChannel& link) {
    if (link.in.fd < 0) return;
    // With modem lines, dropping DTR is the hang-up. The descriptor stays open and hungUp is not
    // set here, so ReleaseInherited still restores the mode.
    if (link.modemLines) {
        int dtr = TIOCM_DTR;
        ioctl(link.in.fd, TIOCMBIC, &dtr);
        return;
    }
    if (link.in.kind == DescriptorKind::Socket) {
        shutdown(link.in.fd, SHUT_RDWR);
    } else {
        RestoreMode(link, link.in.fd);
        ReplaceWithNull(link.in.fd);
    }
    link.hungUp = true;
}

void ReleaseInherited(LinkChannel& link) {
    if (link.in.fd < 0) return;
    if (!link.hungUp) RestoreMode(link, link.in.fd);
    // The BBS gets its socket back as it handed it over.
    if (!link.hungUp && link.savedNoDelay == 0) {
        int off = 0;
        setsockopt(link.in.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    }
    link.savedNoDelay = -1;
    if (link.hungUp) close(link.in.fd);
    link.in.fd = -1;
    link.out.fd = -1;
}

namespace {

// Runs `op` with O_NONBLOCK set on a descriptor that is blocking for the BBS.
template <class Op>
long WithoutBlocking(const Descriptor& d, Op op) {
    // O_NONBLOCK belongs to the open file description, which the BBS shares, so it is set only
    // around one call. An unshared descriptor gives -1 here and op runs with its flags untouched.
    int flags = d.sharedWithBbs ? fcntl(d.fd, F_GETFL) : -1;
    bool toggled =
        flags != -1 && !(flags & O_NONBLOCK) && fcntl(d.fd, F_SETFL, flags | O_NONBLOCK) == 0;
    long n = op();
    if (toggled) {
        // The caller needs the errno of op, such as EAGAIN, and the fcntl that restores the flags
        // could overwrite it.
        int saved = errno;
        fcntl(d.fd, F_SETFL, flags);
        errno = saved;
    }
    return n;
}

}  // namespace

long ReadSome(const Descriptor& d, std::uint8_t* buf, std::size_t n) {
    // MSG_DONTWAIT applies to this call alone, so a socket needs no flag switching.
    if (d.kind == DescriptorKind::Socket) return recv(d.fd, buf, n, MSG_DONTWAIT);
    return WithoutBlocking(d, [&] { return static_cast<long>(read(d.fd, buf, n)); });
}

long WriteSome(const Descriptor& d, const std::uint8_t* buf, std::size_t n) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    if (d.kind == DescriptorKind::Socket) return send(d.fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    return WithoutBlocking(d, [&] { return static_cast<long>(write(d.fd, buf, n)); });
}

}  // namespace platform::link_detail
