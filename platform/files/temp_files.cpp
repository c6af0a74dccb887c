// Temporary files beside a final name: made exclusively, found again by name.
#include "platform/files/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/random_seed.h"

namespace platform {
namespace {

constexpr std::size_t kHostTagLength = 8;
constexpr std::size_t kRandomLength = 10;
constexpr int kNameTries = 100;
// A writer on another machine cannot be asked whether it still runs; a file of
// its that is this old has long been given up.
constexpr time_t kForeignStaleSeconds = 24 * 60 * 60;

// The machine, as a short tag: nodes on several machines may share a directory.
std::string HostTag() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    // FNV-1a over the bytes of the name. RemoveStaleTemps compares this tag with those left by
    // earlier runs, so a changed hash would make this machine's own old files look foreign.
    std::uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
    static const char kHex[] = "0123456789abcdef";
    // Filled from the right, lowest four bits first: 0x1A2B3C4D gives "1a2b3c4d". Leading zeros
    // stay, since ParseTempName counts on exactly eight characters.
    std::string tag(kHostTagLength, '0');
    for (std::size_t i = 0; i < kHostTagLength; ++i)
        tag[kHostTagLength - 1 - i] = kHex[(h >> (4 * i)) & 0xF];
    return tag;
}

std::string RandomPart() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLength] = {};
    std::size_t got = SystemRandomBytes(bytes, sizeof bytes);
    if (got < sizeof bytes) {
        // No random source: the clock still keeps the name from being guessed ahead.
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::uint64_t x =
            static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 20);
        for (std::size_t i = got; i < sizeof bytes;
             ++i, x = x * 6364136223846793005ull + 1442695040888963407ull)
            bytes[i] = static_cast<unsigned char>(x >> 56);
    }
    std::string out(kRandomLength, 'a');
    for (std::size_t i = 0; i < kRandomLength; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
    return out;
}

std::string TempPrefix(const std::string& base) {
    return "." + base + ".";
}

// At most nine digits, so that the value, up to 999999999, fits even a 32-bit long in
// ParseTempName.
bool IsDecimal(std::string_view s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The host tag and process id of a temporary's name, or false when the name is
// not one of ours.
bool ParseTempName(std::string_view rest, std::string_view& host, pid_t& pid) {
    // The shortest form is 8 for the tag, a dash, one digit, a dash and 10 random characters, 21
    // in all. The fixed tag length also keeps targets apart: for target "a", a temporary of "a.b"
    // leaves "b." before its tag, which puts a hex digit where the dash must be.
    if (rest.size() < kHostTagLength + 1 + 1 + 1 + kRandomLength) return false;
    host = rest.substr(0, kHostTagLength);
    if (rest[kHostTagLength] != '-') return false;
    rest.remove_prefix(kHostTagLength + 1);
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || rest.size() - dash - 1 != kRandomLength) return false;
    std::string_view digits = rest.substr(0, dash);
    if (!IsDecimal(digits)) return false;
    long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    pid = static_cast<pid_t>(value);
    // kill takes 0 as the caller's whole process group, so 0 is no usable id.
    return pid > 0;
}

// Signal 0 delivers nothing and only checks. EPERM means the process exists under another user, so
// ESRCH alone counts as gone.
bool ProcessIsGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// On success the open descriptor passes to the caller in temp; on failure temp is left as it was.
// Staying in the target's directory lets a later rename work, as it cannot cross file systems.
int MakeTempBeside(const std::string& target, TempFile& temp) {
    std::string dir = DirectoryOf(target);
    std::string stem = (dir == "/" ? "" : dir) + "/" + TempPrefix(BaseNameOf(target)) + HostTag() +
                       "-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string path = stem + RandomPart();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0600);
        if (fd >= 0) {
            temp.fd = fd;
            temp.path = path;
            return 0;
        }
        // A taken name or an interrupted call gets a fresh random part, up to 100 tries in all;
        // another error, such as a missing directory, would most likely come back, so it is
        // returned at once.
        if (errno != EEXIST && errno != EINTR) return errno;
    }
    return EEXIST;
}

void RemoveStaleTemps(const std::string& target) {
    std::string dir = DirectoryOf(target);
    std::string prefix = TempPrefix(BaseNameOf(target));
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const std::string here = HostTag();
    const pid_t self = getpid();
    time_t now = time(nullptr);
    while (struct dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string_view host;
        pid_t pid = 0;
        // Other files may share the prefix, such as an editor's ".NAME.swp"; they do not parse and
        // are left alone.
        if (!ParseTempName(name.substr(prefix.size()), host, pid)) continue;
        std::string path = (dir == "/" ? "" : dir) + "/" + std::string(name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        // A process id means something only on its own machine, so kill decides for local files
        // and age for foreign ones, where 86400 seconds since the last change is enough. This
        // process's own files are spared.
        bool stale = host == here ? pid != self && ProcessIsGone(pid)
                                  : now - st.st_mtime >= kForeignStaleSeconds;
        if (stale) unlink(path.c_str());
    }
    closedir(d);
}

}  // namespace platform
