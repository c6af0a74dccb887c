// RemoteAccess's text control codes. The machine's states are the pending
// fields of ControlCodeState; ExpandControlChar picks the one that is active
// (in the fixed order below) and hands the character to its step. The
// backquote codes and the Ctrl-F and Ctrl-K tables live in files of their own.
#include "texts/control_codes.h"

#include <vector>

#include "console/console_hooks.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "console/screen_output.h"
#include "console/timed_wait.h"
#include "platform/terminal/byte_runs.h"
#include "platform/terminal/screen.h"
#include "records/config_records.h"
#include "records/session.h"
#include "texts/control_codes_internal.h"
#include "texts/text_files.h"
#include "texts/text_hooks.h"
#include "util/text.h"

bool ControlCodes = true;
ControlCodeState controlCodes;

namespace {

// The program runs when the code runs, through the hook start-up filled.
void RunExternalProgram(std::string_view commandLine) {
    textHooks.runExternal(commandLine);
}

constexpr ControlCodeEffects kDoorEffects = {ShowTextFile,     RunExternalProgram, GetKeyFrom,
                                             WaitMilliseconds, FossilSendByte,     FossilSetDtr};

}  // namespace

ControlCodeEffects controlCodeEffects = kDoorEffects;

using namespace codes;

namespace {

// The pending lengths count the placeholder, so 80 characters of a name or command are kept.
constexpr std::size_t kCommandMax = 81;
constexpr std::size_t kColourLength = 3;      // placeholder and two hex digits
constexpr std::size_t kTextNumberLength = 4;  // placeholder and three digits
// A file that shows itself through Ctrl-K ! would otherwise recurse without end.
constexpr int kDisplayNestingMax = 8;
constexpr std::int16_t kFieldWidthMax = 255;

constexpr char kCtrlA = 1;
constexpr char kCtrlF = 6;
constexpr char kCtrlG = 7;
constexpr char kCtrlK = 11;
constexpr char kCtrlL = 12;
constexpr char kCtrlW = 23;
constexpr char kCtrlX = 24;
constexpr char kCtrlZ = 26;

std::vector<ControlCodeState> savedStates;  // one per node message being shown
int displayNesting = 0;

// --- The steps, one per pending state ----------------------------------------------

// Values come from caller records and shared files: they show as the characters
// they hold. A code without a value gives the width in spaces.
std::string WithFieldWidth(const std::string& value, bool rightAligned) {
    // Replacement goes character for character, so it does not alter the length that the width is
    // applied to.
    std::string shown = WithoutControlChars(value);
    int width = controlCodes.fieldWidth;
    if (width <= 0) return shown;
    // Cutting before padding makes the result exactly the field width. With three dots, a
    // right-aligned 7 becomes two spaces and the 7, and a longer value is cut to three characters.
    shown = CutTo(shown, static_cast<std::size_t>(width));
    return rightAligned ? PadLeft(shown, width) : PadRight(shown, width);
}

// Dots past 255 are still swallowed but widen the field no further.
void CountDot() {
    if (controlCodes.fieldWidth < kFieldWidthMax) ++controlCodes.fieldWidth;
}

// The dot that widens a field is not written itself: only the value fills the field.
std::string SystemInfoCode(char ch) {
    if (ch == '.') {
        CountDot();
        return {};
    }
    // The state ends before the value is made, so characters that pass through ExpandControlChar
    // during that work are not taken for another code.
    controlCodes.systemInfoPending = false;
    char code = UpCaseChar(ch);
    std::string value = SystemInfoValue(code);
    return WithFieldWidth(value, SystemInfoRightAligned(code));
}

std::string CallerInfoCode(char ch) {
    if (ch == '.') {
        CountDot();
        return {};
    }
    // Cleared first for the same reason as in SystemInfoCode. The width stays as counted, since
    // WithFieldWidth needs it below; the next Ctrl-F or Ctrl-K sets it back to 0.
    controlCodes.callerInfoPending = false;
    char code = UpCaseChar(ch);
    std::string value = CallerInfoValue(code);
    return WithFieldWidth(value, CallerInfoRightAligned(code));
}

void ShowFileForCode(const std::string& name) {
    // The counter goes up around each display, so eight may be open inside one another and a ninth
    // request is dropped without a message.
    if (displayNesting >= kDisplayNestingMax) return;
    ++displayNesting;
    if (displayRunning) {
        // Inside a running display the file takes over that display's paging and gets no stop keys
        // of its own.
        controlCodeEffects.showTextFile(name, "", runningDisplayPaging);
    } else {
        controlCodeEffects.showTextFile(name, DisplayStopKeys, DisplayPaging);
    }
    --displayNesting;
}

// Gathers a file name up to the closing bar. Characters beyond the limit are swallowed, not shown,
// and the name is used in its shortened form.
std::string CollectDisplayName(char ch) {
    std::string& pending = controlCodes.pendingDisplayName;
    if (ch != '|') {
        if (pending.size() < kCommandMax) pending += ch;
        return {};
    }
    std::string name = pending.substr(1);
    // The buffer must be empty before the file is shown: the file's own characters come through
    // ExpandControlChar and would otherwise be added to this name.
    pending.clear();
    ShowFileForCode(name);
    return {};
}

void RunCommandForCode(const std::string& command) {
    // The external program may draw over the local screen, so its 80 by 25 contents are saved
    // first and put back afterwards.
    ScreenRegion screen = SaveScreenRegion(1, 1, 80, 25);
    platform::ScreenClrScr();  // the local screen only: the caller keeps the text
    controlCodeEffects.runExternal(command);
    RestoreScreenRegion(screen);
}

std::string CollectRunCommand(char ch) {
    std::string& pending = controlCodes.pendingRunCommand;
    if (ch != '|') {
        if (pending.size() < kCommandMax) pending += ch;
        return {};
    }
    std::string command = pending.substr(1);
    pending.clear();
    RunCommandForCode(command);
    return {};
}

// Two characters follow the placeholder: x, 1, E fills the buffer and sets attribute 0x1E. They
// are counted, not checked for being hex digits.
std::string CollectColour(char ch) {
    std::string& pending = controlCodes.pendingColour;
    pending += UpCaseChar(ch);
    if (pending.size() < kColourLength) return {};
    std::uint8_t attr = HexToByte(pending.substr(1));
    pending.clear();
    SetLocalTextAttr(attr);
    SendAttribute();
    return {};
}

// Takes exactly three characters, so low numbers need leading zeros: 007 asks for text 7.
std::string CollectTextNumber(char ch) {
    std::string& pending = controlCodes.pendingTextNumber;
    pending += UpCaseChar(ch);
    if (pending.size() < kTextNumberLength) return {};
    auto number = static_cast<std::uint16_t>(TextToNumber(pending.substr(1)));
    pending.clear();
    return LanguageText(number);
}

std::string SingleControlChar(char ch) {
    // clang-format off
    switch (ch) {
        // Waits for Enter; the key returned is not used.
        case kCtrlA: controlCodeEffects.getKeyFrom("\r"); return {};
        case kCtrlF:
            controlCodes.callerInfoPending = true;
            controlCodes.fieldWidth = 0;
            return {};
        case kCtrlG: controlCodeEffects.sendByte(7); return {};
        case kCtrlK:
            controlCodes.systemInfoPending = true;
            controlCodes.fieldWidth = 0;
            return {};
        case kCtrlL:
            if (!NodeMessageTextActive()) ConsoleClrScr();
            return {};
        case kCtrlW: controlCodeEffects.waitMilliseconds(1000); return {};
        case kCtrlX:
            // The placeholder makes the buffer non-empty, which is what sends the following
            // characters to CollectRunCommand. When the switch is off or a node message is active,
            // only the Ctrl-X disappears and the command after it shows as text.
            if (!NodeMessageTextActive() && Get(session.configRa, configra::runCommandSwitch) != 0) {
                controlCodes.pendingRunCommand.assign(1, kPlaceholder);
            }
            return {};
        case kCtrlZ: return {};
        default: return std::string(1, ch);
    }
    // clang-format on
}

}  // namespace

// One character advances one state at most. A non-empty buffer or a set flag means that state is
// active, and the first match in this order takes the character.
std::string ExpandControlChar(char ch) {
    ControlCodeState& s = controlCodes;
    // Backquote codes come ahead of everything else, so they work with ControlCodes off and even
    // in the middle of a pending name or command.
    if (BackquoteCodes && (ch == kBackquote || !s.pendingBackquote.empty())) {
        return CollectBackquote(s.pendingBackquote, ch);
    }
    // With ControlCodes off an unfinished control code is left as it stands and resumes when the
    // switch is turned on again.
    if (!ControlCodes) return std::string(1, ch);
    if (!s.pendingDisplayName.empty()) return CollectDisplayName(ch);
    if (!s.pendingRunCommand.empty()) return CollectRunCommand(ch);
    if (!s.pendingColour.empty()) return CollectColour(ch);
    if (!s.pendingTextNumber.empty()) return CollectTextNumber(ch);
    if (s.systemInfoPending) return SystemInfoCode(ch);
    if (s.callerInfoPending) return CallerInfoCode(ch);
    return SingleControlChar(ch);
}

namespace {

// Nothing collected: the next character is looked at for itself.
bool NoCodePending() {
    const ControlCodeState& s = controlCodes;
    if (BackquoteCodes && !s.pendingBackquote.empty()) return false;
    if (!ControlCodes) return true;
    return s.pendingDisplayName.empty() && s.pendingRunCommand.empty() && s.pendingColour.empty() &&
           s.pendingTextNumber.empty() && !s.systemInfoPending && !s.callerInfoPending;
}

bool StartsNoCode(char ch) {
    if (BackquoteCodes && ch == kBackquote) return false;
    if (!ControlCodes) return true;
    switch (ch) {
        case kCtrlA:
        case kCtrlF:
        case kCtrlG:
        case kCtrlK:
        case kCtrlL:
        case kCtrlW:
        case kCtrlX:
        case kCtrlZ:
            return false;
        default:
            return true;
    }
}

}  // namespace

bool ControlCharPassesThrough(char ch) {
    return NoCodePending() && StartsNoCode(ch);
}

std::size_t ControlCharsPassingThrough(std::string_view text) {
    if (!NoCodePending()) return 0;
    // Every code starts with a control or the backquote.
    return platform::RunLength(
        text,
        [](std::uint64_t w) {
            return platform::byte_words::Below(w, 0x20) |
                   platform::byte_words::Equal(w, kBackquote);
        },
        [](std::uint8_t b) { return StartsNoCode(static_cast<char>(b)); });
}

void ResetControlCodes() {
    BackquoteCodes = true;
    ControlCodes = true;
    ColourPalette.fill(0);
    BackquoteUserHook = nullptr;
    controlCodes = ControlCodeState{};
    controlCodeEffects = kDoorEffects;
    // Dropping the saved states also ends any node message still open.
    savedStates.clear();
    displayNesting = 0;
}

// The saved states form a stack, and its being non-empty is what marks a node message as active.
// Each Begin therefore needs its End, or Ctrl-X and Ctrl-L stay inert.
void BeginNodeMessageText() {
    savedStates.push_back(controlCodes);
    controlCodes = ControlCodeState{};
}

void EndNodeMessageText() {
    // An End without a Begin changes nothing, not even a code in progress.
    if (savedStates.empty()) return;
    controlCodes = savedStates.back();
    savedStates.pop_back();
}

bool NodeMessageTextActive() {
    return !savedStates.empty();
}
