#include "supervision/hot_keys.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "console/screen_output.h"
#include "door/bbs_log.h"
#include "door/config_files.h"
#include "door/exit.h"
#include "door/external.h"
#include "door/minutes.h"
#include "door/node_files.h"
#include "door/session.h"
#include "platform/screen.h"
#include "platform/watch_socket.h"
#include "supervision/session_watch.h"
#include "supervision/status_line.h"
#include "texts/prompt_texts.h"
#include "texts/text_files.h"
#include "util/local_screen.h"
#include "util/text.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;

// Scan codes of the sysop's keys.
constexpr int kAltQ = 16, kAltO = 24, kAltS = 31, kAltG = 34, kAltH = 35, kAltJ = 36, kAltL = 38,
              kAltN = 49, kUp = 72, kDown = 80, kAltF1 = 104;

template <int N>
void SysopFunctionKey() {
    RunSysopFunctionKey(N);
}
constexpr std::array<HotKeyAction, 10> kSysopFunctionKeys = {
    SysopFunctionKey<1>, SysopFunctionKey<2>, SysopFunctionKey<3>, SysopFunctionKey<4>,
    SysopFunctionKey<5>, SysopFunctionKey<6>, SysopFunctionKey<7>, SysopFunctionKey<8>,
    SysopFunctionKey<9>, SysopFunctionKey<10>};

std::mt19937& NoiseSource() {
    static std::mt19937 source(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return source;
}
int RandomBelow(int bound) {
    return std::uniform_int_distribution<int>(0, bound - 1)(NoiseSource());
}

// Bytes that would start a control code, a colour code, an AVATAR command or
// flow control on the caller's side. Ctrl-X (24) is among them too: where
// CONFIG.RA allows the run-program code it would swallow the output that follows
// until a "|" and then run that text as a program.
bool NoiseForbidden(int ch) {
    switch (ch) {
        case 1:
        case 6:
        case 11:
        case 12:
        case 17:
        case 19:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case '`':
            return true;
        default:
            return false;
    }
}

void SetColour(std::uint8_t attr) {
    platform::localScreen.textAttr = attr;
}

void RedrawCurrentPage() {
    ShowStatusPage(Get(session.exitInfo, exitinfo::statusLinePage) + 10);
}

// The paging and security keys read the sysop's keyboard directly, past the
// key queues: the caller's keys and the watch wait meanwhile.
std::uint8_t ReadSysopKey() {
    return localKeyboard.readKey().ascii;
}
std::uint8_t ReadSysopKeyUpper() {
    return static_cast<std::uint8_t>(UpCaseChar(static_cast<char>(ReadSysopKey())));
}

// A watcher that lends no terminal cannot host the sysop's programs: they are
// refused on the status line rather than run where nobody can see them.
bool RefusedWithoutTerminal() {
    if (!platform::WatchProgramRefused()) return false;
    std::uint8_t saved = platform::localScreen.textAttr;
    SetColour(StatusLineColour());
    FastWrite(0, 23, PadRight("Not run: this watcher has no terminal to lend for programs.", 80));
    SetColour(saved);
    return true;
}

}  // namespace

void InstallDefaultHotKeys() {
    hotKeys[kAltQ] = QuitToBbs;
    hotKeys[kAltO] = PagingOptions;
    hotKeys[kAltS] = ChangeSecurity;
    hotKeys[kAltG] = SendLineNoise;
    hotKeys[kAltH] = HangUp;
    hotKeys[kAltJ] = SysopShell;
    hotKeys[kAltL] = LockOutCaller;
    hotKeys[kAltN] = ToggleSysopNext;
    hotKeys[kUp] = AddMinute;
    hotKeys[kDown] = TakeMinute;
    for (int i = 0; i < 10; ++i) hotKeys[kAltF1 + i] = kSysopFunctionKeys[i];
}

void QuitToBbs() {
    EndProgram(0);
}

void HangUp() {
    if (session.localMode) EndProgram(0);
    // The next poll finds the carrier gone and ends the call with its log line.
    FossilSetDtr(false);
}

void LockOutCaller() {
    Set(session.exitInfo, exitinfo::userSecurity, 0);
    if (!session.localMode) FossilPurgeOutput();
    SetStopKeys("");
    std::cout << "`a255:`a7:" << std::flush;
    ConsoleClrScr();
    // Only a missing file calls for the built-in text; a key the caller typed
    // during the display is no reason to show both.
    if (ShowTextFile("LockOut", "", 0) == 1) std::cout << PromptText(37) << kLineEnd << std::flush;
    LogLine("User disconnected after lockout message.");
    FossilWaitSent();
    // Every minute left becomes a used one, in steps a signed word holds.
    while (std::uint16_t left = Get(session.exitInfo, exitinfo::timeLimit)) {
        AdjustTime(static_cast<std::int16_t>(-std::min<int>(left, 32767)));
    }
    FossilSetDtr(false);
    EndProgram(0);
}

void SysopShell() {
    if (RefusedWithoutTerminal()) return;
    bool savedRemoteOff = session.remoteOutputOff;
    session.remoteOutputOff = false;
    std::cout << session.shellStartText << std::flush;
    ScreenRegion screen = SaveScreenRegion(1, 1, 80, 25);
    ShowStatusPage(10);
    platform::ScreenClrScr();  // the local screen only; the caller keeps his
    RunExternal(Get(session.configRa, configra::shellSwitch) != 0 ? "*C*M" : "*C");
    RestoreScreenRegion(screen);
    std::cout << session.shellEndText << std::flush;
    session.remoteOutputOff = savedRemoteOff;
}

void SendLineNoise() {
    std::string noise;
    while (noise.size() < 51) {
        int ch = RandomBelow(255);
        for (int draws = 1; ch > 32 && draws < 3; ++draws) ch = RandomBelow(255);
        if (NoiseForbidden(ch)) continue;
        noise += static_cast<char>(ch);
    }
    std::cout << noise << std::flush;
}

void ToggleSysopNext() {
    Set(session.exitInfo, exitinfo::sysopNext, !Get(session.exitInfo, exitinfo::sysopNext));
    if (!session.statusLineFrozen) ShowStatusPage(11);
}

void PagingOptions() {
    if (session.statusLineFrozen) return;
    // The PC speaker (a paging tone) has no counterpart here.
    std::uint8_t saved = platform::localScreen.textAttr;
    SetColour(StatusLineColour());
    FastWrite(0, 23, PadRight("Paging options: Paging Hours/Off/oN. (H/O/N)", 80));
    FastWrite(0, 24, std::string(80, ' '));
    SetColour(saved);

    constexpr std::string_view kChoices = "HON";
    for (;;) {
        std::uint8_t key = ReadSysopKeyUpper();
        if (key == kEscape) break;
        std::size_t choice =
            key == 0 ? std::string_view::npos : kChoices.find(static_cast<char>(key));
        if (choice != std::string_view::npos) {
            SetPageStatus(static_cast<std::uint8_t>(choice + 1));
            break;
        }
    }
    RedrawCurrentPage();
}

void ChangeSecurity() {
    if (session.statusLineFrozen) return;
    std::uint8_t saved = platform::localScreen.textAttr;
    SetColour(StatusLineColour());
    std::uint32_t value = Get(session.exitInfo, exitinfo::userSecurity);
    bool first = true;
    FastWrite(0, 24, std::string(80, ' '));

    std::uint8_t key = 0;
    do {
        FastWrite(
            0, 23,
            PadRight("Enter new security: " + IntToText(static_cast<std::int32_t>(value)) + "_",
                     80));
        do {
            key = ReadSysopKey();
        } while (key != kBackspace && key != kEnter && key != kEscape &&
                 !(key >= '0' && key <= '9'));
        // Typing starts a new number rather than extending the one shown.
        if (first && key != kBackspace && key != kEnter) value = 0;
        if (key == kBackspace) {
            value /= 10;
        } else if (key >= '0' && key <= '9') {
            std::uint32_t next = value * 10 + (key - '0');
            if (next <= 65535) value = next;
        }
        first = false;
    } while (key != kEnter && key != kEscape);

    if (key == kEnter) ApplySecurityLimits(static_cast<std::uint16_t>(value));
    RedrawCurrentPage();
    SetColour(saved);
}

void AddMinute() {
    AdjustTime(1);
    if (!session.statusLineFrozen) ShowStatusPage(1);
}

void TakeMinute() {
    watch.minuteTicks = kTicksPerMinute;
    if (!session.statusLineFrozen) ShowStatusPage(1);
    WatchSession();
}

void RunSysopFunctionKey(int n) {
    if (n < 1 || n > 10) return;
    std::string command = Trim(configra::SysopKeyCommand(session.configRa, n));
    if (command.empty() || command[0] == '?') return;
    if (command[0] == '#') {
        ShowTextFile(std::string_view(command).substr(1), "sS", 1);
        return;
    }
    if (RefusedWithoutTerminal()) return;
    ConsoleClrScr();
    std::cout << PromptText(473) << kLineEnd << std::flush;
    RunExternal(command);
}

void AdjustTime(std::int16_t minutes) {
    int n = minutes;
    while (n != 0) {
        int step = n < 0 ? -1 : 1;
        // A count at its end takes no more: the minutes stay there, not wrapped.
        if (ChangeTimeLimit(step) == 0) break;
        ChangeElapsed(-step);
        n -= step;
        WatchSession();
    }
}
