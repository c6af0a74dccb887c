// DOS file services on open(2), with sharing modes as open file description locks.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_errors.h"

namespace platform {
namespace {

int OpenFlags(Access access) {
    switch (access) {
        case Access::Read:
            return O_RDONLY;
        case Access::Write:
            return O_WRONLY;
        case Access::ReadWrite:
            return O_RDWR;
    }
    return O_RDONLY;
}

bool SetWholeFileLock(int fd, short type) {
    struct flock lk {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;  // to the end, however far the file grows
    lk.l_pid = 0;  // required for open file description locks
    return fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

// The lock a sharing mode stands for. A read lock needs a descriptor open for
// reading and a write lock one open for writing, so the odd pairs (deny-write on a
// write-only file, deny-all on a read-only one) take the lock their descriptor can
// hold: each still keeps out the writers (or readers) the mode was meant to.
int TakeShareLock(int fd, Access access, Share share) {
    short type;
    switch (share) {
        case Share::DenyWrite:
            type = access == Access::Write ? F_WRLCK : F_RDLCK;
            break;
        case Share::DenyAll:
            type = access == Access::Read ? F_RDLCK : F_WRLCK;
            break;
        case Share::Compat:
        case Share::DenyNone:
        default:
            return kDosOk;
    }
    if (SetWholeFileLock(fd, type)) return kDosOk;
    int err = errno;
    if (err == EAGAIN || err == EACCES) return kDosSharingViolation;
    // A file system without record locks (some network or FUSE mounts) must not
    // make every file unusable: the file is used unlocked, as DOS without SHARE did.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return kDosOk;
    return DosErrorFromErrno(err, IoDirection::Open);
}

// open(2) without waiting. With O_CREAT a missing file is made only where no
// name is at all: O_EXCL never follows a link, so a link that leads nowhere is
// not turned into a file somewhere else; one that leads to a file is followed.
int OpenWithoutWaiting(const std::string& path, int flags) {
    const int plain = (flags & ~O_CREAT) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = open(path.c_str(), plain);
    if (fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) return fd;
    fd = open(path.c_str(), plain | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    // Another node made it a moment ago, or the name is a link that leads nowhere.
    return open(path.c_str(), plain);
}

// Opens `resolved` with `flags` (no O_TRUNC: truncating before the lock is taken
// would destroy a file another node holds), refuses anything but a regular file
// and takes the lock. A FIFO or a device is never opened for use: looked at
// first, and opened without waiting, so that one put in between cannot hold the
// door in open(2) or read(2).
int OpenLocked(DosFile& f, const std::string& resolved, int flags, Access access, Share share) {
    if (IsOpen(f)) CloseFile(f);  // reopening an open file closes it first, as under DOS
    f.path = resolved;
    if (resolved.empty()) return kDosFileNotFound;
    struct stat st {};
    if (stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kDosAccessDenied;
    int fd = OpenWithoutWaiting(resolved, flags);
    if (fd < 0) return DosErrorFromErrno(errno, IoDirection::Open, resolved.c_str());
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kDosAccessDenied;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    int rc = TakeShareLock(fd, access, share);
    if (rc != kDosOk) {
        close(fd);
        return rc;
    }
    f.fd = fd;
    return kDosOk;
}

}  // namespace

int OpenFile(DosFile& f, std::string_view path, Access access, Share share) {
    return OpenLocked(f, ResolvePath(path), OpenFlags(access), access, share);
}

int CreateFile(DosFile& f, std::string_view path, Share share) {
    int rc = OpenLocked(f, ResolvePath(path), O_RDWR | O_CREAT, Access::ReadWrite, share);
    if (rc != kDosOk) return rc;
    if (ftruncate(f.fd, 0) != 0) {
        rc = DosErrorFromErrno(errno, IoDirection::Write);
        CloseFile(f);
    }
    return rc;
}

int AppendFile(DosFile& f, std::string_view path, Share share) {
    // O_APPEND: lines from several nodes sharing one log never overwrite each other.
    return OpenLocked(f, ResolvePath(path), O_WRONLY | O_CREAT | O_APPEND, Access::Write, share);
}

int ReadBlock(DosFile& f, void* buf, std::size_t n, std::size_t* got) {
    std::size_t done = 0;
    int rc = kDosOk;
    if (!IsOpen(f)) {
        rc = kDosFileNotOpen;
    } else {
        auto* p = static_cast<unsigned char*>(buf);
        while (done < n) {
            ssize_t r = read(f.fd, p + done, n - done);
            if (r > 0) {
                done += static_cast<std::size_t>(r);
            } else if (r == 0) {
                break;
            } else if (errno != EINTR) {
                rc = errno == EBADF ? kDosAccessDenied  // open, but not for reading
                                    : DosErrorFromErrno(errno, IoDirection::Read);
                break;
            }
        }
    }
    if (got != nullptr) *got = done;
    return rc;
}

int WriteBlock(DosFile& f, const void* buf, std::size_t n) {
    if (!IsOpen(f)) return kDosFileNotOpen;
    const auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = write(f.fd, p + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w == 0) {
            return kDosDiskWrite;
        } else if (errno != EINTR) {
            if (errno == EBADF) return kDosAccessDenied;  // open, but not for writing
            return DosErrorFromErrno(errno, IoDirection::Write);
        }
    }
    return kDosOk;
}

int SeekFile(DosFile& f, std::uint32_t pos) {
    if (!IsOpen(f)) return kDosFileNotOpen;
    if (lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
        return DosErrorFromErrno(errno, IoDirection::Read);
    }
    return kDosOk;
}

int FileSize(DosFile& f, std::uint32_t* size) {
    if (!IsOpen(f)) return kDosFileNotOpen;
    struct stat st {};
    if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno, IoDirection::Read);
    std::uint64_t bytes = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    if (size != nullptr)
        *size = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
    return kDosOk;
}

bool LockExclusiveWaiting(DosFile& f, unsigned ms) {
    if (!IsOpen(f)) return false;
    constexpr unsigned kRetryMs = 50;
    unsigned waited = 0;
    for (;;) {
        if (SetWholeFileLock(f.fd, F_WRLCK)) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        if (waited >= ms) return false;
        unsigned step = ms - waited < kRetryMs ? ms - waited : kRetryMs;
        struct timespec ts {};
        ts.tv_sec = step / 1000;
        ts.tv_nsec = static_cast<long>(step % 1000) * 1000000L;
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        waited += step;
    }
}

void CloseFile(DosFile& f) {
    if (f.fd >= 0) close(f.fd);  // closing drops the description's locks
    f.fd = -1;
}

bool IsOpen(const DosFile& f) {
    return f.fd >= 0;
}

bool StillSameFile(const DosFile& f, std::string_view path) {
    if (!IsOpen(f)) return false;
    std::string resolved = ResolvePath(path);
    if (resolved.empty()) return false;
    struct stat opened {};
    struct stat named {};
    if (fstat(f.fd, &opened) != 0 || stat(resolved.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool FileExists(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (resolved.empty()) return false;
    struct stat st {};
    return lstat(resolved.c_str(), &st) == 0;
}

std::optional<std::int64_t> FileWrittenAt(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (resolved.empty()) return std::nullopt;
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int DeleteFile(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (resolved.empty()) return kDosFileNotFound;
    struct stat st {};
    if (lstat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return kDosAccessDenied;
    if (unlink(resolved.c_str()) == 0) return kDosOk;
    return DosErrorFromErrno(errno, IoDirection::Open, resolved.c_str());
}

// Reads a chunk, takes the line from it and seeks back to just after the line end,
// so the descriptor's position is always exact and block reads and seeks can be
// mixed freely with line reads.
bool ReadTextLine(DosFile& f, std::string& line, std::size_t max) {
    line.clear();
    if (!IsOpen(f)) return false;
    constexpr std::uint8_t kDosEndOfFile = 0x1A;  // Ctrl-Z ends a DOS text file
    bool any = false;
    bool lastKeptIsCr = false;  // the byte just before the current one was a kept CR
    unsigned char chunk[512];
    for (;;) {
        ssize_t r = read(f.fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (ssize_t i = 0; i < r; ++i) {
            unsigned char c = chunk[i];
            if (c == kDosEndOfFile || c == '\n') {
                // Leave the Ctrl-Z unread so that every later call sees the end too.
                off_t back = (c == '\n') ? r - i - 1 : r - i;
                if (back > 0) lseek(f.fd, -back, SEEK_CUR);
                if (c == '\n') {
                    if (lastKeptIsCr) line.pop_back();
                    return true;
                }
                if (lastKeptIsCr) line.pop_back();
                return any;
            }
            any = true;
            lastKeptIsCr = false;
            if (line.size() < max) {
                line += static_cast<char>(c);
                lastKeptIsCr = c == '\r';
            }
        }
    }
    if (lastKeptIsCr) line.pop_back();
    return any;
}

}  // namespace platform
