/*
 * Maps an errno value to a DOS error number in two passes. The first switch settles the values
 * that mean the same whatever was being done; the second falls back on the direction of the
 * operation. ENOENT alone sends it back to the file system, to look at the parent directory.
 */
#include "platform/files/dos_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files/files.h"

namespace platform {
namespace {

// DOS says "path not found" when a directory on the way is missing, and "file not
// found" only when the last component alone is absent.
int MissingEntryError(const char* path) {
    if (path == nullptr || *path == '\0') return kDosFileNotFound;
    std::string dir(path);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return kDosFileNotFound;  // in the current directory
    // For "/x" the slash is at 0, so the root is kept as "/"; cut to length 0, the path would be
    // empty and stat would fail on it.
    dir.resize(slash == 0 ? 1 : slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    return kDosFileNotFound;
}

}  // namespace

int DosErrorFromErrno(int err, IoDirection direction, const char* path) {
    switch (err) {
        case 0:
            return kDosOk;
        case ENOENT:
            return MissingEntryError(path);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kDosPathNotFound;
        case EMFILE:
        case ENFILE:
            return kDosTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
            return kDosAccessDenied;
        case EBADF:
            return kDosInvalidHandle;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kDosDiskWrite;
        default:
            break;
    }
    // EIO, for one, lands here: a disk read error when reading, a disk write error when writing,
    // access denied when opening.
    switch (direction) {
        case IoDirection::Read:
            return kDosDiskRead;
        case IoDirection::Write:
            return kDosDiskWrite;
        case IoDirection::Open:
            break;
    }
    return kDosAccessDenied;
}

}  // namespace platform
