#include "platform/process/standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/link/link.h"
#include "platform/process/env.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FdIs(int fd, const struct stat& target) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && SameFile(st, target);
}

// Whether the link `name` (as LinkNameForPort gives it) is `target`: the
// standard streams, an inherited descriptor, or a device.
bool LinkIsFile(const std::string& name, const struct stat& target) {
    if (name == "stdio") return FdIs(0, target) || FdIs(1, target);
    if (name.starts_with("fd:") || name.starts_with("telnet:")) {
        const char* digits = name.c_str() + name.find(':') + 1;
        char* end = nullptr;
        long fd = std::strtol(digits, &end, 10);
        return end != digits && *end == '\0' && fd >= 0 && fd < 65536 &&
               FdIs(static_cast<int>(fd), target);
    }
    struct stat st {};
    return !name.empty() && stat(name.c_str(), &st) == 0 && SameFile(st, target);
}

// Any port's link, by the command line, a TAVO_COMn or the drop file.
bool IsACallerLink(const struct stat& target) {
    for (unsigned port = 0;; ++port) {
        std::optional<std::string> name = LinkNameForPort(port);
        if (!name) return false;
        if (LinkIsFile(*name, target)) return true;
    }
}

void WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(2, bytes.data() + done, bytes.size() - done);
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
    }
}

}  // namespace

bool StandardErrorIsOwnChannel() {
    struct stat err {};
    if (fstat(2, &err) != 0) return false;
    if (FdIs(TerminalOutputFd(), err)) return false;
    return !IsACallerLink(err);
}

void ReportOnStandardError(std::string_view cp437Text) {
    if (!StandardErrorIsOwnChannel()) return;
    bool utf8 = LocaleIsUtf8();
    std::string out;
    std::string line;
    auto endLine = [&] {
        // The line as the screen shows it, starting blanks included, without
        // blanks where it ends; empty lines are left out.
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += line + '\n';
        line.clear();
    };
    for (unsigned char c : cp437Text) {
        if (c == '\r' || c == '\n') {
            endLine();
        } else if (c == '\a') {
            continue;
        } else if (c >= 0x20 && c < 0x7F) {
            line += static_cast<char>(c);
        } else if (utf8) {
            AppendCp437AsUtf8(line, c);
        } else {
            line += Cp437ToAscii(c);
        }
    }
    endLine();
    WriteAll(out);
}

void WarnOnStandardError(std::string_view line) {
    if (StandardErrorIsOwnChannel()) WriteAll(line);
}

}  // namespace platform
