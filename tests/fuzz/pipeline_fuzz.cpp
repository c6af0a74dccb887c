// Arbitrary bytes through the whole output pipeline (standard output, the AVATAR
// filter, the control codes, the caller's link, the local ANSI echo) for AVATAR,
// ANSI and plain callers. The first byte chooses the caller, the status line and
// how the rest is cut into write calls, so sequences also arrive split.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string_view>

#include "console/console_device.h"
#include "console/key_input.h"
#include "console/screen_output.h"
#include "console/terminal_emulation.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "texts/control_codes.h"

namespace {

bool NoKey() {
    return false;
}
platform::PcKey NoKeyRead() {
    return {};
}
std::uint32_t StillClock() {
    return 1000;
}

// The effects that reach beyond the screen do nothing here: no file is shown,
// no program run, and a wait for Enter is answered at once.
std::uint8_t NoFile(std::string_view, std::string_view, std::uint8_t) {
    return 0;
}
void NoProgram(std::string_view) {}
std::uint8_t Enter(std::string_view) {
    return '\r';
}
void NoWait(std::uint16_t) {}
void NoByte(std::uint8_t) {}
void NoDtr(bool) {}

std::uint64_t sentBytes = 0;
void CountSent(std::uint8_t) {
    ++sentBytes;
}

void StartRun(std::uint8_t choice) {
    session = SessionRecord{};
    session.doorActive = true;
    session.localMode = true;
    session.sendCharHook = CountSent;
    session.avatarEnabled = (choice & 3) == 1;
    session.ansiEnabled = (choice & 3) != 2;
    Set(session.exitInfo, exitinfo::timeLimit, 50000);
    Set(session.exitInfo, exitinfo::userName, "Fuzz Caller");
    const bool statusLine = (choice & 4) != 0;
    Set(session.exitInfo, exitinfo::statusLinePage, statusLine ? 1 : 10);
    platform::localScreen = platform::LocalScreen{};
    if (statusLine) platform::ScreenWindow(1, 1, 80, 23);
    localKeyboard = {NoKey, NoKeyRead};
    watchTickSource = StillClock;
    watch = WatchState{};
    EmptyKeyQueues();
    ResetTerminalEmulation();
    ResetControlCodes();
    controlCodeEffects = {NoFile, NoProgram, Enter, NoWait, NoByte, NoDtr};
    console = ConsoleState{};
    stopKeys.clear();
    InstallConsoleDevice();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    StartRun(choice);
    // Bits 3-7: the length of each write call (0 = the whole input at once).
    const std::size_t piece = choice >> 3;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        std::size_t n = piece == 0 || piece > rest.size() ? rest.size() : piece;
        std::cout.write(rest.data(), static_cast<std::streamsize>(n));
        rest.remove_prefix(n);
    }
    // The console operations on whatever state the bytes left behind.
    ConsoleGotoXY(static_cast<std::uint8_t>(choice), static_cast<std::uint8_t>(size));
    SendAttribute();
    ConsoleClrEol();
    ConsoleRepeatChar('x', static_cast<std::uint8_t>(size));
    WriteLiteral(std::string_view(reinterpret_cast<const char*>(data), size < 40 ? size : 40));
    RestoreStandardStreams();
    return 0;
}
