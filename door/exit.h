// Ending the program. Every end passes through ExitHandler once.
#pragma once

#include <cstdint>
#include <string>

// An orderly end: exit code 0 in every case the door itself chooses, but for a
// start-up halt under a BBS other than RemoteAccess (1, HaltAtStartUp).
[[noreturn]] void EndProgram(int exitCode);
// An end of a call that never began: the BBS's drop file, whatever its type, is
// not written back. 0 for an orderly end, 1 for a halt the BBS should see.
[[noreturn]] void EndLeavingDropFile(int exitCode = 0);
// A run-time error: logged by the exit handler, its number becomes the exit code.
// `address` is a stable code location, shown as two groups of four hex digits.
[[noreturn]] void RunTimeError(int number, std::uint32_t address);

// The code location of the call site, stable from build to build.
constexpr std::uint32_t CodeLocation(const char* file, int line) {
    std::uint32_t h = 2166136261u;
    for (const char* p = file; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
    return (h & 0xFFFF0000u) | static_cast<std::uint32_t>(line & 0xFFFF);
}
#define TAVO_RUNTIME_ERROR(number) RunTimeError((number), CodeLocation(__FILE_NAME__, __LINE__))

// The door's exit procedure (installed at load; runs once).
void ExitHandler();
// The exit code the program is ending with, and whether it is a run-time error.
struct ExitState {
    int exitCode = 0;
    bool runTimeError = false;
    std::uint32_t errorAddress = 0;
    bool handlerRan = false;
};
extern ExitState exitState;

// The BBS log line of a run-time error: "Runtime error N at SSSS:OOOO within door,
// back to the BBS." with the address as two groups of four upper-case hex digits.
std::string RunTimeErrorLogText(int number, std::uint32_t address);

// Puts the exit handler on every way out: the normal end of the program and the
// signals (hang-up, end requests, crashes). Called by DoorInit.
void InstallExitPaths();
// After EXITINFO.BBS has been read: lets a crash still write it back whole.
void ArmEmergencyDropFile();
// The signals' way out when nothing else is safe any more: the drop file written
// back and the terminal restored with system calls alone, then (for a crash that
// came before the exit handler) the exit handler under a watchdog.
[[noreturn]] void EmergencyEnd(int exitCode, bool runTimeError, std::uint32_t address);
