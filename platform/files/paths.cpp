// DOS and Linux paths to Linux paths, and the directory services around them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/dos_errors.h"
#include "platform/files/files.h"
#include "platform/process/env.h"

namespace platform {
namespace {

// Folds ASCII letters alone; bytes from 0x80 up must match exactly, whatever the locale.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// lstat does not follow links, so a dangling symbolic link counts as an entry and keeps its
// spelling.
bool EntryExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
    // An empty directory stands for the current one; the bare name keeps a relative path relative.
    if (dir.empty()) return std::string(name);
    std::string out = dir;
    if (out.back() != '/') out += '/';
    out.append(name);
    return out;
}

// The entry of `dir` that equals `name` without regard to case. Of several (a Linux
// directory can hold CONFIG.RA and config.ra), the byte-wise smallest name wins, so
// the choice does not depend on the order readdir happens to return.
std::optional<std::string> FindIgnoringCase(const std::string& dir, std::string_view name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = readdir(d)) {
        std::string_view entry(e->d_name);
        if (!SameIgnoringCase(entry, name)) continue;
        // The view points into a buffer that the next readdir may overwrite, so the best name is
        // copied.
        if (!best || entry < *best) best = std::string(entry);
    }
    closedir(d);
    return best;
}

// Empty components are dropped: "/a//b/" gives "a" and "b". The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Walks the path component by component. Once a component matches nothing, the
// rest cannot exist either and is kept as written.
std::string MatchComponents(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    const bool trailingSlash = path.size() > 1 && path.back() == '/';
    std::string out = absolute ? "/" : "";
    bool matching = true;
    for (std::string_view comp : SplitComponents(path)) {
        std::string candidate = Join(out, comp);
        // A component that exists as written is taken without a search: with CONFIG.RA and
        // config.ra both present, "config.ra" stays itself, while "Config.Ra" becomes CONFIG.RA,
        // the smaller in bytes.
        if (matching && comp != "." && comp != ".." && !EntryExists(candidate)) {
            if (auto found = FindIgnoringCase(out, comp)) {
                candidate = Join(out, *found);
            } else {
                matching = false;
            }
        }
        out = std::move(candidate);
    }
    if (trailingSlash && !out.empty() && out.back() != '/') out += '/';
    return out;
}

// Lexical clean-up of an absolute path: no ".", no "..", no doubled slashes.
std::string NormaliseAbsolute(const std::string& path) {
    std::vector<std::string_view> kept;
    for (std::string_view comp : SplitComponents(path)) {
        if (comp == ".") continue;
        // At the root ".." is dropped, so "/../a" gives "/a". The step back is purely textual:
        // "/a/link/../b" becomes "/a/b" even where link points to another directory.
        if (comp == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(comp);
    }
    std::string out;
    for (std::string_view comp : kept) {
        out += '/';
        out.append(comp);
    }
    if (out.empty()) return "/";
    if (path.size() > 1 && path.back() == '/') out += '/';
    return out;
}

}  // namespace

std::string ResolvePath(std::string_view path) {
    if (path.empty()) return {};
    std::string text;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        // Clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43); that holds only for letters, which
        // the test above ensures.
        char drive = static_cast<char>(path[0] & ~0x20);
        std::optional<std::string> base = GetEnv(std::string("TAVO_DRIVE_") + drive);
        text = (base && !base->empty()) ? *base : "/";
        // This slash may double one in the base or the path, which SplitComponents drops later:
        // with no variable set, "C:\DATA\X" becomes "///DATA/X" here and is walked as "/DATA/X".
        // "C:X" also starts at the drive's base, as there is no current directory per drive.
        text += '/';
        path.remove_prefix(2);
    }
    text.append(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return MatchComponents(text);
}

std::string CurrentDirectory() {
    std::vector<char> buf(256);
    for (;;) {
        if (getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
        // Only ERANGE, a buffer too small, is worth another try; the buffer doubles from 256
        // bytes, and the last try is made with 2 MiB.
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

int ChangeDirectory(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (resolved.empty()) return kDosPathNotFound;
    if (chdir(resolved.c_str()) == 0) return kDosOk;
    int err = errno;
    // DOS knows no "file not found" for a directory change.
    if (err == ENOENT) return kDosPathNotFound;
    // ENOENT was dealt with above, so no path is needed to tell a missing file from a missing
    // directory.
    return DosErrorFromErrno(err, IoDirection::Open);
}

std::string ProgramFilePath() {
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long target without an error and adds no terminator, so a count equal to
        // the buffer size may mean a cut path and is tried again with twice the room.
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
        if (buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string FullPath(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (resolved.empty()) return CurrentDirectory();
    if (resolved.front() != '/') resolved = Join(CurrentDirectory(), resolved);
    return NormaliseAbsolute(resolved);
}

}  // namespace platform
