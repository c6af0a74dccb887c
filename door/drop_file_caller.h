// What a DOOR32.SYS or DOOR.SYS tells of the caller and the call, and how it
// fills the session record. The other BBS types keep the caller in the same
// EXITINFO.BBS image as RemoteAccess does (never written to a file for them), so
// that the status line, the control codes and the game read one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class CallerTerminal : std::uint8_t { Plain, Ansi, Avatar };

// Every field is what the file gives, or nothing where the line is missing or
// not a number; FillSessionFromDropFile puts the defaults in.
struct DropFileCaller {
    std::string realName;
    std::string alias;
    std::string location;
    std::optional<long long> security;
    std::optional<long long> minutesLeft;
    std::optional<CallerTerminal> terminal;
    std::optional<long long> screenLength;
    std::optional<long long> node;
    std::optional<long long> baud;
    bool remote = false;  // the file names a line or socket for the caller
};

// The defaults (also named in the README).
inline constexpr const char* kDefaultCallerName = "Caller";
inline constexpr std::uint16_t kDefaultSecurity = 10;
inline constexpr std::uint16_t kDefaultMinutes = 60;
inline constexpr std::uint16_t kMaxMinutes = 32767;
inline constexpr std::uint16_t kDefaultScreenLength = 24;
inline constexpr std::uint16_t kRemoteBaudWhenUnknown = 38400;
inline constexpr std::uint16_t kMaxBaud = 65535;

void FillSessionFromDropFile(const DropFileCaller& caller);

// A start-up error of a drop file: the line on the sysop's screen, on standard
// error and in the log, exit code 1 (HaltAtStartUp).
[[noreturn]] void HaltOnDropFile(const std::string& line);
// The caller's descriptor that `fileName` names, checked before anything is made
// of it: not open (or opened by the door itself), neither a socket nor a
// terminal, or a socket without a caller halts with a line that says which.
void CheckCallerDescriptor(const char* fileName, int fd);
// The same for the standard streams, when they are the link of `port` the drop
// file chose (neither --link nor TAVO_COMn names another).
void CheckStandardStreams(const char* fileName, unsigned port);
