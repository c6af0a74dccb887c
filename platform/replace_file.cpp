// Whole-file replacement that never leaves a half-written file under the name,
// and creation that never replaces what another node has just made.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/temp_files.h"

namespace platform {
namespace {

mode_t CreationMode() {
    mode_t mask = umask(0);  // the only way to read the mask; put back at once
    umask(mask);
    return 0666 & ~mask;
}

// The file the name finally stands for: writing through a symbolic link replaces
// the file it points to and keeps the link (a sysop may link a shared top ten).
// A link that leads nowhere gives "".
std::string FollowLinks(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return {};
    return real;
}

int WriteAllAt(int fd, const void* data, std::size_t n, int* errnoOut) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(fd, p + done, n - done, static_cast<off_t>(done));
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w == 0) {
            *errnoOut = ENOSPC;
            return kDosDiskWrite;
        } else if (errno != EINTR) {
            *errnoOut = errno;
            return DosErrorFromErrno(errno, IoDirection::Write);
        }
    }
    return kDosOk;
}

void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // best effort: the rename itself has already happened
    close(fd);
}

// No new file could be made beside it: the bytes go over the old ones, only when
// they are exactly as many. Then no block is needed, nothing is cut away, and a
// crash half-way leaves the file its length, old bytes and new.
int WriteInPlace(const std::string& target, const void* data, std::size_t n) {
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, IoDirection::Open, target.c_str());
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kDosAccessDenied;
    }
    if (st.st_size != static_cast<off_t>(n)) {
        close(fd);
        return kDosDiskFull;
    }
    int err = 0;
    int rc = WriteAllAt(fd, data, n, &err);
    if (rc == kDosOk && fsync(fd) != 0) rc = DosErrorFromErrno(errno, IoDirection::Write);
    if (close(fd) != 0 && rc == kDosOk) rc = DosErrorFromErrno(errno, IoDirection::Write);
    return rc;
}

// The directory takes no new file (no right to write it, no inode or block left
// for one) while the old file may still be written over.
bool NoRoomForNewFile(int err) {
    return err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT;
}

// A temporary filled with the bytes and synced; left open for the caller.
int FillTemp(TempFile& temp, const void* data, std::size_t n, int* errnoOut) {
    int rc = WriteAllAt(temp.fd, data, n, errnoOut);
    if (rc == kDosOk && fsync(temp.fd) != 0) {
        *errnoOut = errno;
        rc = DosErrorFromErrno(errno, IoDirection::Write);
    }
    return rc;
}

void DropTemp(TempFile& temp) {
    if (temp.fd >= 0) close(temp.fd);
    unlink(temp.path.c_str());
    temp = TempFile{};
}

// A resolved target that may be written: "" when it names a directory or is a
// link that leads nowhere (the link is not turned into a file).
int CheckedTarget(std::string_view path, std::string& target) {
    target = ResolvePath(path);
    if (target.empty()) return kDosPathNotFound;
    if (target.back() == '/') return kDosAccessDenied;  // names a directory
    target = FollowLinks(target);
    if (target.empty()) return kDosFileNotFound;
    return kDosOk;
}

}  // namespace

int ReplaceFile(std::string_view path, const void* data, std::size_t n, bool* inPlace) {
    if (inPlace != nullptr) *inPlace = false;
    std::string target;
    int rc = CheckedTarget(path, target);
    if (rc != kDosOk) return rc;

    struct stat old {};
    bool hadOld = stat(target.c_str(), &old) == 0;
    // A device or a FIFO under the name is never turned into a file.
    if (hadOld && !S_ISREG(old.st_mode)) return kDosAccessDenied;

    RemoveStaleTemps(target);
    TempFile temp;
    int err = MakeTempBeside(target, temp);
    if (err != 0) {
        if (hadOld && NoRoomForNewFile(err)) {
            rc = WriteInPlace(target, data, n);
            if (rc == kDosOk && inPlace != nullptr) *inPlace = true;
            return rc;
        }
        return err == ENOENT ? kDosPathNotFound : DosErrorFromErrno(err, IoDirection::Write);
    }

    err = 0;
    rc = FillTemp(temp, data, n, &err);
    if (rc != kDosOk) {
        DropTemp(temp);
        // A full disk has no blocks for a second copy, but the old ones take the new bytes.
        if (hadOld && NoRoomForNewFile(err)) {
            rc = WriteInPlace(target, data, n);
            if (rc == kDosOk && inPlace != nullptr) *inPlace = true;
        }
        return rc;
    }
    // Only now does the file get the old one's owner and mode: until the rename
    // it is readable by the door alone.
    if (hadOld) {
        if (fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted unless privileged; the file then belongs to the door's user.
        }
        if (fchmod(temp.fd, old.st_mode & 07777) != 0)
            rc = DosErrorFromErrno(errno, IoDirection::Write);
    } else if (fchmod(temp.fd, CreationMode()) != 0) {
        rc = DosErrorFromErrno(errno, IoDirection::Write);
    }
    int fd = temp.fd;
    temp.fd = -1;
    if (close(fd) != 0 && rc == kDosOk) rc = DosErrorFromErrno(errno, IoDirection::Write);
    if (rc == kDosOk && rename(temp.path.c_str(), target.c_str()) != 0) {
        rc = DosErrorFromErrno(errno, IoDirection::Write);
    }
    if (rc != kDosOk) {
        DropTemp(temp);
        return rc;
    }
    SyncDirectory(DirectoryOf(target));
    return kDosOk;
}

int CreateNewFile(std::string_view path, const void* data, std::size_t n) {
    std::string target = ResolvePath(path);
    if (target.empty()) return kDosPathNotFound;
    if (target.back() == '/') return kDosAccessDenied;
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0) return kDosOk;  // there already: left as it is

    RemoveStaleTemps(target);
    TempFile temp;
    int err = MakeTempBeside(target, temp);
    if (err != 0)
        return err == ENOENT ? kDosPathNotFound : DosErrorFromErrno(err, IoDirection::Write);
    int rc = FillTemp(temp, data, n, &err);
    if (rc == kDosOk && fchmod(temp.fd, CreationMode()) != 0)
        rc = DosErrorFromErrno(errno, IoDirection::Write);
    if (rc != kDosOk) {
        DropTemp(temp);
        return rc;
    }
    // A hard link is made only where no name is: whoever comes first, the file is
    // whole, and nothing already there is replaced.
    if (link(temp.path.c_str(), target.c_str()) != 0 && errno != EEXIST) {
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
            // A file system without hard links: an exclusive create, written at once.
            int fd = open(target.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          CreationMode());
            if (fd >= 0) {
                int ignored = 0;
                rc = WriteAllAt(fd, data, n, &ignored);
                if (rc == kDosOk && fsync(fd) != 0)
                    rc = DosErrorFromErrno(errno, IoDirection::Write);
                close(fd);
            } else if (errno != EEXIST) {
                rc = DosErrorFromErrno(errno, IoDirection::Write);
            }
        } else {
            rc = DosErrorFromErrno(errno, IoDirection::Write);
        }
    }
    DropTemp(temp);
    if (rc == kDosOk) SyncDirectory(DirectoryOf(target));
    return rc;
}

}  // namespace platform
