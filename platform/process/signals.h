// Signals as the door's ways out: a hang-up is a lost carrier, SIGTERM, SIGINT and
// every other signal whose default would end the process an orderly end
// (SIGXFSZ is ignored, so a write past the file size limit fails instead), SIGTSTP
// a stop with the terminal given back, a crash a run-time error (216, 216, 200, 216, 217 for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). SIGPIPE is ignored: a failed write is a lost carrier,
// which the link notices by itself.
//
// Hang-up and end requests are only noted in the handler; the door acts on them at
// its next wait (ServiceSignals), where nothing is half done. If no wait comes
// within a third of a second, the action runs from the signal itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct SignalActions {
    void (*hangup)() = nullptr;     // SIGHUP, at a safe point
    void (*terminate)() = nullptr;  // SIGTERM, SIGINT, at a safe point
    // Inside the handler: a crash, or a second end request while the door is
    // already ending. Never returns.
    void (*emergency)(int exitCode, bool runTimeError, std::uint32_t address) = nullptr;
};

void InstallSignalHandlers(const SignalActions& actions);

// Runs a pending hang-up or end action (which normally ends the program).
// Called where the door waits: the idle wait, the link's wait for room, the
// wait for an external program.
void ServiceSignals();
// A hang-up or end request is waiting for ServiceSignals.
bool EndSignalPending();
// One that stops a running program at once (a hang-up, SIGTERM and the like);
// SIGINT and SIGQUIT wait for the program to return.
bool StopSignalPending();

// From here on the program is ending: the exit handler finishes its steps. A
// further end request gives it a grace of seconds before the emergency path;
// a hang-up is ignored.
void MarkEnding();
bool Ending();

// While an external program runs, SIGINT and SIGQUIT wait for it to return.
void SetChildRunning(bool running);

// The emergency path's drop file: the path is resolved and the new file made
// beside it now, when it is safe to do so, so that EmergencyWriteFile opens
// nothing by name and needs nothing but system calls.
void ArmEmergencyFile(std::string_view path);
// Replaces the armed file with the bytes so that it is whole at every moment
// (the file made at arming, synced, renamed over it; written over the file in
// place where its directory took no new file). Safe inside a signal handler.
bool EmergencyWriteFile(const void* data, std::size_t n);
// Removes the file made at arming (the program ends in order).
void DisarmEmergencyFile();
// HH:MM of the local time, safe inside a signal handler (the zone offset is the
// one seen when the file was armed).
void SignalSafeTimeOfDay(char out[5]);

// The crash path's bounded second stage: after `seconds` the program ends with
// the exit code, whatever it is doing.
void StartEmergencyWatchdog(unsigned seconds, int exitCode);

// Code location of a fault as the run-time error address: the faulting
// instruction's offset in the program file (stable for a build), or FFFF:00nn
// (nn the signal number) for a signal sent by another process.
std::uint32_t FaultAddress(std::uintptr_t pc, bool sentByProcess, int signo);

}  // namespace platform
