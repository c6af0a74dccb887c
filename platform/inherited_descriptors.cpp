/*
 * Takes a snapshot of the open descriptors from /proc/self/fd, or by trying numbers 0 to 1023 when
 * that cannot be listed. Later questions are answered from this shared set. The snapshot has to
 * come before the program opens anything, since whatever is open then counts as inherited.
 */
#include "platform/inherited_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace platform {
namespace {

bool noted = false;
std::set<int> inherited;

bool OpenNow(int fd) {
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

}  // namespace

void NoteInheritedDescriptors() {
    inherited.clear();
    // The listing's own descriptor is opened after the closed numbers below it
    // were seen as closed, and is left out.
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd == own) continue;
            inherited.insert(static_cast<int>(fd));
        }
        closedir(dir);
    } else {
        for (int fd = 0; fd < 1024; ++fd) {
            if (OpenNow(fd)) inherited.insert(fd);
        }
    }
    noted = true;
    // The set is already complete, so a /dev/null placed here does not count as inherited.
    for (int fd = 0; fd <= 2; ++fd) {
        if (inherited.count(fd)) continue;
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool WasInherited(int fd) {
    if (!noted) return OpenNow(fd);
    // A descriptor noted at the start but closed since gives false.
    return inherited.count(fd) != 0 && OpenNow(fd);
}

}  // namespace platform
