// The calls the console makes to the layers above it (texts, supervision, door).
// The console cannot name them: start-up fills this table once, at load, in
// door/layer_hooks.cpp; tests may put doubles in. The ends of the program and the
// log line serve the texts and supervision as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/code_location.h"

struct ConsoleHooks {
    // Ending the program as DOS's exit procedure chain does: the console asks,
    // the exit handler the door registered runs. Neither returns.
    void (*endProgram)(int exitCode) = nullptr;
    void (*runTimeError)(int number, std::uint32_t address) = nullptr;
    void (*showHaltMessage)(std::string_view text) = nullptr;
    // A halt before the call began, with why (a link and what is wrong with it);
    // never returns. Why a halt came about, on its own.
    void (*haltAtStartUp)(std::string_view text, std::string_view reason) = nullptr;
    void (*reportHaltReason)(std::string_view reason) = nullptr;
    void (*logLine)(std::string_view message) = nullptr;

    // The heartbeat every key wait runs: carrier and the caller's minutes; the
    // end of the call it decides (never returns); when it next has work.
    void (*watchSession)() = nullptr;
    void (*endWatchedCall)() = nullptr;
    long (*millisUntilWatchDue)() = nullptr;
    // The sysop's status line: 1-10 shows that page, 11-20 redraws page n - 10.
    void (*showStatusPage)(int n) = nullptr;

    // The text control codes every character written passes through.
    std::string (*expandControlChar)(char ch) = nullptr;
    bool (*controlCharPassesThrough)(char ch) = nullptr;
    // How many characters from the start of a text pass through so, one after the other.
    std::size_t (*controlCharsPassingThrough)(std::string_view text) = nullptr;
    // Around another node's message text: its codes cannot run programs.
    void (*beginNodeMessageText)() = nullptr;
    void (*endNodeMessageText)() = nullptr;
};
extern ConsoleHooks consoleHooks;

// The calls that end the program, for the console's own code paths.
[[noreturn]] inline void ConsoleEndProgram(int exitCode) {
    consoleHooks.endProgram(exitCode);
    __builtin_unreachable();
}
[[noreturn]] inline void ConsoleEndWatchedCall() {
    consoleHooks.endWatchedCall();
    __builtin_unreachable();
}
[[noreturn]] inline void ConsoleHaltAtStartUp(std::string_view text, std::string_view reason) {
    consoleHooks.haltAtStartUp(text, reason);
    __builtin_unreachable();
}
[[noreturn]] inline void ConsoleRunTimeError(int number, std::uint32_t address) {
    consoleHooks.runTimeError(number, address);
    __builtin_unreachable();
}
