#include "door/exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "console/console_device.h"
#include "console/fossil.h"
#include "door/bbs_log.h"
#include "door/drop_files.h"
#include "door/language.h"
#include "door/node_files.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/standard_error.h"
#include "platform/terminal.h"
#include "supervision/status_line.h"
#include "util/text.h"

ExitState exitState;

namespace {

bool emergencyArmed = false;
// Set once the handler has come to the write-back (tried or done).
bool dropFileAttempted = false;
// A call that never began: the BBS's drop file stays as the BBS wrote it.
bool leaveDropFile = false;

// The BBS's drop file back, as its BBS type writes it.
void WriteBackDropFile() {
    if (session.bbsIndex > 0) {
        auto index = static_cast<std::size_t>(session.bbsIndex);
        if (index < session.bbsTable.size() && session.bbsTable[index].writeBack) {
            session.bbsTable[index].writeBack();
        }
    } else {
        WriteExitInfo();
    }
}

std::string Hex4(std::uint16_t value) {
    return ByteToHex(static_cast<std::uint8_t>(value >> 8)) +
           ByteToHex(static_cast<std::uint8_t>(value));
}

// At a normal return from main or std::exit: the static destructors run after
// this, and std::cout may by then be bound to a stream buffer they have already
// destroyed; once the handler is done nothing more is written through it.
void RunExitHandlerAtExit() {
    ExitHandler();
    std::cout.flush();
    std::cout.rdbuf(nullptr);
}

// What happens to the door's own state and the BBS's files once the handler has run.
[[noreturn]] void FinishProgram(int exitCode) {
    exitState.exitCode = exitCode;
    // An end from inside the handler before its write-back: the BBS still gets
    // its drop file back whole.
    if (exitState.handlerRan && !dropFileAttempted && emergencyArmed && session.exitInfoRead &&
        session.bbsIndex == 0) {
        dropFileAttempted = true;
        WriteExitInfo();
    }
    ExitHandler();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // An end from inside the handler (the drop file unwritable) skips its last
    // steps, but the sysop's terminal still comes back in its own mode, with
    // the message on it, and nothing of the door's stays behind.
    platform::TerminalRestore();
    platform::DisarmEmergencyFile();
    platform::EndProgramGroups();
    // Static destructors and atexit work are done: the handler has run, and
    // nothing after it may run it again or touch the BBS's files.
    std::_Exit(exitCode);
}

void OnHangupSignal() {
    if (session.doorActive) LogLine("Carrier lost.");
    EndProgram(0);
}

void OnTerminateSignal() {
    EndProgram(0);
}

}  // namespace

std::string RunTimeErrorLogText(int number, std::uint32_t address) {
    return "Runtime error " + IntToText(number) + " at " +
           Hex4(static_cast<std::uint16_t>(address >> 16)) + ":" +
           Hex4(static_cast<std::uint16_t>(address & 0xFFFF)) + " within door, back to the BBS.";
}

void EndLeavingDropFile(int exitCode) {
    leaveDropFile = true;
    session.exitInfoRead = false;  // the emergency paths write EXITINFO.BBS back otherwise
    EndProgram(exitCode);
}

void ExitHandler() {
    if (exitState.handlerRan) return;
    // Ending first: from here an end request no longer breaks into the steps.
    platform::MarkEnding();
    exitState.handlerRan = true;

    // The chain goes on with the procedure that was there before the door's.
    void (*previous)() = session.savedExitHandler;
    session.savedExitHandler = nullptr;

    if (session.doorActive) {
        // The BBS gets back the page the sysop last chose, not the blank one.
        std::uint8_t page = Get(session.exitInfo, exitinfo::statusLinePage);
        ShowStatusPage(10);
        Set(session.exitInfo, exitinfo::statusLinePage, page);

        if (exitState.runTimeError) {
            std::string text = RunTimeErrorLogText(exitState.exitCode, exitState.errorAddress);
            LogLine(text);
            platform::ReportOnStandardError(text);
        }

        if (FossilCarrier()) {
            std::cout.flush();
            FossilWaitSent();
        }
        if (!session.localMode) FossilDeinit();
        CloseLanguage();

        dropFileAttempted = true;
        if (!leaveDropFile) WriteBackDropFile();

        if (ConsoleDeviceInstalled()) {
            std::cout.flush();
            RestoreStandardStreams();
        }
        RemoveActivity();
    }
    platform::DisarmEmergencyFile();
    // What the sysop's or the caller's programs left running goes with the door.
    platform::EndProgramGroups();

    // The speaker has nothing to switch off here.
    if (!session.startDir.empty()) platform::ChangeDirectory(session.startDir);

    std::cout.flush();
    platform::TerminalRestore();

    if (previous) previous();
}

void EndProgram(int exitCode) {
    FinishProgram(exitCode);
}

void RunTimeError(int number, std::uint32_t address) {
    // A second error inside the handler ends at once with the first one's number.
    if (exitState.handlerRan && exitState.runTimeError) FinishProgram(exitState.exitCode);
    exitState.runTimeError = true;
    exitState.errorAddress = address;
    FinishProgram(number);
}

void InstallExitPaths() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(RunExitHandlerAtExit);
    platform::SignalActions actions;
    actions.hangup = OnHangupSignal;
    actions.terminate = OnTerminateSignal;
    actions.emergency = EmergencyEnd;
    platform::InstallSignalHandlers(actions);
}

void ArmEmergencyDropFile() {
    if (!session.exitInfoRead) return;
    platform::ArmEmergencyFile(session.exitInfoPath);
    emergencyArmed = true;
}

// Runs inside a signal handler: up to the terminal restore, nothing but the
// byte image and system calls.
void EmergencyEnd(int exitCode, bool runTimeError, std::uint32_t address) {
    exitState.exitCode = exitCode;
    if (runTimeError) {
        exitState.runTimeError = true;
        exitState.errorAddress = address;
    }
    if (emergencyArmed && session.exitInfoRead && session.bbsIndex == 0) {
        char hhmm[5];
        platform::SignalSafeTimeOfDay(hhmm);
        Set(session.exitInfo, exitinfo::timeOfCreation, std::string_view(hhmm, 5));
        platform::EmergencyWriteFile(session.exitInfo.bytes.data(), session.exitInfo.bytes.size());
    }
    platform::TerminalRestoreFromSignal();
    platform::EndProgramGroupsFromSignal();
    platform::DisarmEmergencyFile();  // the file made for it, when it was not used

    // A crash before any ending: the rest of the handler is tried, bounded in
    // time; a second fault on the way ends at once with the first number.
    if (runTimeError && !exitState.handlerRan) {
        platform::StartEmergencyWatchdog(3, exitCode);
        ExitHandler();
    }
    std::_Exit(exitCode);
}
