// Whole-file replacement that never leaves a half-written file under the name.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_errors.h"
#include "platform/files.h"

namespace platform {
namespace {

mode_t CreationMode() {
    mode_t mask = umask(0);  // the only way to read the mask; put back at once
    umask(mask);
    return 0666 & ~mask;
}

// The file the name finally stands for: writing through a symbolic link replaces
// the file it points to and keeps the link.
std::string FollowLinks(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return path;
    return real;
}

int WriteAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w == 0) {
            return kDosDiskWrite;
        } else if (errno != EINTR) {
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

}  // namespace

int ReplaceFile(std::string_view path, const void* data, std::size_t n) {
    std::string target = ResolvePath(path);
    if (target.empty()) return kDosPathNotFound;
    if (target.back() == '/') return kDosAccessDenied;  // names a directory
    target = FollowLinks(target);

    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat old {};
    bool hadOld = stat(target.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) return kDosAccessDenied;

    std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return err == ENOENT ? kDosPathNotFound : DosErrorFromErrno(err, IoDirection::Write);
    }

    int rc = kDosOk;
    if (hadOld) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted unless privileged; the file then belongs to the door's user.
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) rc = DosErrorFromErrno(errno, IoDirection::Write);
    } else if (fchmod(fd, CreationMode()) != 0) {
        rc = DosErrorFromErrno(errno, IoDirection::Write);
    }
    if (rc == kDosOk) rc = WriteAll(fd, data, n);
    if (rc == kDosOk && fsync(fd) != 0) rc = DosErrorFromErrno(errno, IoDirection::Write);
    if (close(fd) != 0 && rc == kDosOk) rc = DosErrorFromErrno(errno, IoDirection::Write);
    if (rc == kDosOk && rename(temp.c_str(), target.c_str()) != 0) {
        rc = DosErrorFromErrno(errno, IoDirection::Write);
    }
    if (rc != kDosOk) {
        unlink(temp.c_str());
        return rc;
    }
    SyncDirectory(dir);
    return kDosOk;
}

}  // namespace platform
