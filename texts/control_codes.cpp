// RemoteAccess's text control codes. The machine's states are the pending
// fields of ControlCodeState; ExpandControlChar picks the one that is active
// (in the fixed order below) and hands the character to its step.
#include "texts/control_codes.h"

#include <algorithm>
#include <vector>

#include "console/fossil.h"
#include "console/key_input.h"
#include "console/screen_output.h"
#include "door/external.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "supervision/timed_wait.h"
#include "texts/dates.h"
#include "texts/prompt_texts.h"
#include "texts/text_files.h"
#include "util/text.h"

bool BackquoteCodes = true;
bool ControlCodes = true;
std::array<std::uint8_t, 256> ColourPalette{};
void (*BackquoteUserHook)(const std::string& text) = nullptr;
ControlCodeState controlCodes;

namespace {

constexpr ControlCodeEffects kDoorEffects = {ShowTextFile,     RunExternal,    GetKeyFrom,
                                             WaitMilliseconds, FossilSendByte, FossilSetDtr};

}  // namespace

ControlCodeEffects controlCodeEffects = kDoorEffects;

namespace {

constexpr char kBackquote = '`';
constexpr std::size_t kBackquoteMax = 10;
constexpr std::size_t kCommandMax = 81;
constexpr std::size_t kColourLength = 3;      // placeholder and two hex digits
constexpr std::size_t kTextNumberLength = 4;  // placeholder and three digits
constexpr const char* kPlaceholder = "x";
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

// Upper-case forms that may stand in a backquote code at all.
constexpr std::string_view kBackquoteChars = "`$+,-0123456789:ABCDEFGHLPSUXY";
constexpr std::string_view kCodeLetters = "ABCDEFGHLPSUXY";
constexpr std::string_view kArgumentChars = "$+,-0123456789:ABCDEF";
// Codes whose values are right-aligned under a field width.
constexpr std::string_view kSystemRightAligned = "12ACDEFHMORW";
constexpr std::string_view kCallerRightAligned = "*+?@LMNOPQRSTUV[";

std::vector<ControlCodeState> savedStates;  // one per node message being shown
int displayNesting = 0;

bool In(char ch, std::string_view set) {
    return set.find(ch) != std::string_view::npos;
}

std::uint8_t Low8(std::int64_t n) {
    return static_cast<std::uint8_t>(n & 0xFF);
}

bool IsControlChar(char ch) {
    auto b = static_cast<std::uint8_t>(ch);
    return b < 0x20 || b == 0x7F;
}

// --- Backquote codes -----------------------------------------------------------

void BackquoteAttribute(std::uint8_t attr) {
    if (session.ansiEnabled || session.avatarEnabled) SetLocalTextAttr(attr);
    SendAttribute();
}

bool IsRelative(std::string_view arg) {
    return !arg.empty() && (arg[0] == '+' || arg[0] == '-');
}

// A column or row: absolute, or relative to `current` and kept at 1 or more.
std::uint8_t Position(std::string_view arg, int current) {
    std::int64_t n = TextToNumber(arg);
    if (!IsRelative(arg)) return Low8(n);
    std::int64_t moved = current + n;
    return Low8(std::max<std::int64_t>(moved, 1));
}

void MoveToColumn(std::string_view arg) {
    ConsoleGotoXY(Position(arg, platform::ScreenWhereX()),
                  static_cast<std::uint8_t>(platform::ScreenWhereY()));
}

void MoveToRow(std::string_view arg) {
    ConsoleGotoXY(static_cast<std::uint8_t>(platform::ScreenWhereX()),
                  Position(arg, platform::ScreenWhereY()));
}

// G and D take two arguments; without the comma there is nothing sound to do,
// so the code has no effect.
void MoveTo(std::string_view arg) {
    auto comma = arg.find(',');
    if (comma == std::string_view::npos) return;
    int column = platform::ScreenWhereX();
    int row = platform::ScreenWhereY();
    ConsoleGotoXY(Position(arg.substr(0, comma), column), Position(arg.substr(comma + 1), row));
}

void RepeatCharacter(std::string_view arg) {
    auto comma = arg.find(',');
    if (comma == std::string_view::npos) return;
    char ch = static_cast<char>(Low8(TextToNumber(arg.substr(0, comma))));
    std::uint8_t count = Low8(TextToNumber(arg.substr(comma + 1)));
    // The repeated characters go through the pipeline again: from another node
    // they could spell a control code.
    if (NodeMessageTextActive() && IsControlChar(ch)) return;
    ConsoleRepeatChar(ch, count);
}

void UserCode(std::string_view arg) {
    if (NodeMessageTextActive() || BackquoteUserHook == nullptr) return;
    BackquoteUserHook(std::string(arg));
}

// `code` is the letter and its arguments, without the backquote and the colon.
void CarryOutBackquote(std::string_view code) {
    if (code.empty()) return;
    std::string_view arg = code.substr(1);
    // clang-format off
    switch (UpCaseChar(code[0])) {
        case 'A': BackquoteAttribute(Low8(TextToNumber(arg))); break;
        case 'B': ConsoleTextBackground(Low8(TextToNumber(arg))); break;
        case 'F': ConsoleTextColor(Low8(TextToNumber(arg))); break;
        case 'H': ConsoleHighVideo(); break;
        case 'L': ConsoleLowVideo(); break;
        case 'P': BackquoteAttribute(ColourPalette[Low8(TextToNumber(arg))]); break;
        case 'C': break;  // centring belongs to the console device, at the start of a write
        case 'E': ConsoleClrEol(); break;
        case 'S':
            if (!NodeMessageTextActive()) ConsoleClrScr();
            break;
        case 'X': MoveToColumn(arg); break;
        case 'Y': MoveToRow(arg); break;
        case 'G': MoveTo(arg); break;
        case 'D': RepeatCharacter(arg); break;
        case 'U': UserCode(arg); break;
        default: break;
    }
    // clang-format on
}

std::string WriteOut(std::string& code) {
    std::string out;
    out.swap(code);
    return out;
}

// One character of a backquote code collected in `code`. A full code drops
// further characters, but a character that ends the code is never lost, and a
// colon always finishes it.
std::string CollectBackquote(std::string& code, char ch) {
    char up = UpCaseChar(ch);
    if (!In(up, kBackquoteChars)) return WriteOut(code) + ch;
    bool stored = code.size() < kBackquoteMax;
    if (stored) code += ch;
    std::string dropped = stored ? "" : std::string(1, ch);

    if (code.size() == 2) {
        if (up == kBackquote) {
            code.clear();
            return std::string(1, kBackquote);
        }
        if (!In(up, kCodeLetters)) return WriteOut(code);
    } else if (code.size() > 2 && !In(up, kArgumentChars)) {
        return WriteOut(code) + dropped;
    }
    if (ch != ':') return {};

    std::string body = code.substr(1);
    if (stored) body.pop_back();
    code.clear();  // before the effect: it may write output that comes back here
    CarryOutBackquote(body);
    return {};
}

// Language texts carry their colour as a backquote code; the values codes return
// are not read again by the pipeline, so the code is carried out here and only
// the text is returned.
std::string CarryOutTextCodes(std::string_view text) {
    if (!BackquoteCodes) return std::string(text);
    std::string code;
    std::string out;
    for (char ch : text) {
        if (ch == kBackquote || !code.empty()) {
            out += CollectBackquote(code, ch);
        } else {
            out += ch;
        }
    }
    return CutTo(out + code, kMaxText);
}

std::string LanguageText(std::uint16_t number) {
    return CarryOutTextCodes(PromptText(number));
}

// --- Files the codes read ------------------------------------------------------

bool OpenShared(platform::DosFile& file, const std::string& path) {
    return platform::OpenFile(file, path, platform::Access::Read, platform::Share::DenyWrite) ==
           platform::kDosOk;
}

std::string MessageBaseFile(const char* name) {
    return WithBackslash(Get(session.configRa, configra::msgBasePath)) + name;
}

// Word 0 lowest, 1 highest, 2 total; 0 when the file is missing or holds less
// than its one record.
std::int32_t MsgInfoWord(int index) {
    platform::DosFile file;
    if (!OpenShared(file, MessageBaseFile("MsgInfo.Bbs"))) return 0;
    std::uint8_t record[6] = {};
    std::size_t got = 0;
    int rc = platform::ReadBlock(file, record, sizeof record, &got);
    platform::CloseFile(file);
    if (rc != platform::kDosOk || got != sizeof record) return 0;
    return LoadU16(record + 2 * index);
}

std::int32_t UserRecordCount() {
    constexpr std::uint32_t kUserRecordSize = 1016;
    platform::DosFile file;
    if (!OpenShared(file, MessageBaseFile("Users.Bbs"))) return 0;
    std::uint32_t size = 0;
    int rc = platform::FileSize(file, &size);
    platform::CloseFile(file);
    if (rc != platform::kDosOk) return 0;
    return static_cast<std::int32_t>(size / kUserRecordSize);
}

// `kind` is 'F' (file groups) or 'M' (message groups); groups count from 1.
std::string GroupName(char kind, std::uint16_t group) {
    constexpr std::size_t kGroupRecordSize = 153;
    constexpr std::size_t kNameOffset = 2;
    const std::string name = std::string(1, kind) + "GROUPS.RA";
    platform::DosFile file;
    if (!OpenShared(file, session.startDirSlash + name) &&
        !OpenShared(file, session.systemDir + name)) {
        return {};
    }
    std::string value;
    std::array<std::uint8_t, kGroupRecordSize> record{};
    std::size_t got = 0;
    if (group > 0 &&
        platform::SeekFile(file, static_cast<std::uint32_t>(group - 1) * kGroupRecordSize) ==
            platform::kDosOk &&
        platform::ReadBlock(file, record.data(), record.size(), &got) == platform::kDosOk &&
        got == record.size()) {
        std::size_t length =
            std::min<std::size_t>(record[kNameOffset], kGroupRecordSize - kNameOffset - 1);
        value.assign(reinterpret_cast<const char*>(record.data() + kNameOffset + 1), length);
    }
    platform::CloseFile(file);
    return value;
}

// --- Values of the Ctrl-F and Ctrl-K tables ---------------------------------------

const ExitInfoImage& Info() {
    return session.exitInfo;
}

std::string Number(std::int64_t n) {
    return IntToText(static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX)));
}

std::string Date(TextField<ExitInfoImage> field) {
    return FormatDate(Get(Info(), field), 0);
}

std::string OnOff(bool on) {
    return LanguageText(on ? 117 : 118);
}

bool Bit(U8Field<ExitInfoImage> field, int bit) {
    return (Get(Info(), field) >> bit) & 1;
}

// Whole-number ratio; a divisor of 0 (a count of -1 in a damaged record) gives 0.
std::string Ratio(I32Field<ExitInfoImage> top, I32Field<ExitInfoImage> bottom) {
    std::int64_t divisor = static_cast<std::int64_t>(Get(Info(), bottom)) + 1;
    if (divisor == 0) return Number(0);
    return Number(Get(Info(), top) / divisor);
}

std::string WeekdayName() {
    return LanguageText(static_cast<std::uint16_t>(251 + dateTimeSource().dayOfWeek));
}

void HangUpLine() {
    if (!session.localMode) controlCodeEffects.setDtr(false);
}

// A protocol key of 0 means none: nothing rather than a NUL on the line.
std::string ProtocolKey() {
    auto key = static_cast<char>(Get(Info(), exitinfo::userDefaultProtocol));
    return key == '\0' ? std::string() : std::string(1, key);
}

std::string ForwardingName() {
    std::string forward = Get(Info(), exitinfo::userForwardTo);
    return forward.empty() ? LanguageText(489) : forward;
}

std::string SystemInfoValue(char code) {
    using namespace exitinfo;
    // clang-format off
    switch (code) {
        case '1': return Number(Get(Info(), userMsgArea));
        case '2': return Number(Get(Info(), userFileArea));
        case 'A': return Number(Get(Info(), systemTotalCalls));
        case 'B': return Get(Info(), lastCaller);
        case 'C': return Number(MsgInfoWord(2));
        case 'D': return Number(MsgInfoWord(0));
        case 'E': return Number(MsgInfoWord(1));
        case 'F': return Number(Get(Info(), numberOfPages));
        case 'G': return WeekdayName();
        case 'H': return Number(UserRecordCount());
        case 'I': return TimeNow(false);
        case 'J': return FormatDate(DateNow(), 0);
        case 'M': return Number(Get(Info(), userElapsed));
        case 'N':
        case 'P': return "00";
        case 'O': return Number(Get(Info(), timeLimit));
        case 'R': return Number(Get(Info(), baudRate));
        case 'S': return CutTo(WeekdayName(), 3);
        case 'V': return Get(Info(), eventStartTime);
        case 'W': return PadLeftWith(IntToText(session.nodeNumber), 2, '0');
        case 'X':
            if (!NodeMessageTextActive()) HangUpLine();
            return {};
        case '[': controlCodes.pendingColour = kPlaceholder; return {};
        case '\\': ConsoleClrEol(); return {};
        case ']': controlCodes.pendingTextNumber = kPlaceholder; return {};
        case '!':
            if (!NodeMessageTextActive()) controlCodes.pendingDisplayName = kPlaceholder;
            return {};
        default: return {};
    }
    // clang-format on
}

std::string CallerInfoValue(char code) {
    using namespace exitinfo;
    // clang-format off
    switch (code) {
        case 'A': return Get(Info(), userName);
        case 'B': return Get(Info(), userLocation);
        case 'C': return "Unknown";
        case 'D': return Get(Info(), userDataPhone);
        case 'E': return Get(Info(), userVoicePhone);
        case 'G': return Get(Info(), userLastTime);
        case 'W': return CallerFirstName();
        case '3': return Get(Info(), userHandle);
        case '$': return Get(Info(), userAddress1);
        case '%': return Get(Info(), userAddress2);
        case '&': return Get(Info(), userAddress3);
        case '!': return ProtocolKey();
        case '>': return ForwardingName();
        case '\\': return Get(session.languageEntry, languagera::name);
        case ']': return Get(Info(), userComment);
        case '#': return GroupName('F', Get(Info(), userFileGroup));
        case ')': return GroupName('M', Get(Info(), userMsgGroup));

        case 'L': return Number(Get(Info(), userCredit));
        case 'M': return Number(Get(Info(), userMsgsPosted));
        case 'N': return Number(Get(Info(), userLastRead));
        case 'O': return Number(Get(Info(), userSecurity));
        case 'P': return Number(Get(Info(), userCalls));
        case 'Q': return Number(Get(Info(), userUploads));
        case 'R': return Number(Get(Info(), userUploadsK));
        case 'S': return Number(Get(Info(), userDownloads));
        case 'T': return Number(Get(Info(), userDownloadsK));
        case 'U': return Number(Get(Info(), userElapsed));
        case 'V': return Number(Get(Info(), userScreenLength));
        case '[': return Number(Get(Info(), downloadLimit));
        case '*': return Number(Get(Info(), userFileGroup));
        case '+': return Number(Get(Info(), userMsgGroup));
        case '?': return Ratio(userDownloads, userUploads);
        case '@': return Ratio(userDownloadsK, userUploadsK);

        case 'H': return FlagSetText(Get(Info(), userFlagsA));
        case 'I': return FlagSetText(Get(Info(), userFlagsB));
        case 'J': return FlagSetText(Get(Info(), userFlagsC));
        case 'K': return FlagSetText(Get(Info(), userFlagsD));
        case 'F': return Date(userLastDate);
        case '4': return Date(userFirstDate);
        case '5': return Date(userBirthDate);
        case '6': return Date(userSubDate);
        case 'X': return OnOff(Bit(userAttribute, 3));
        case 'Y': return OnOff(Bit(userAttribute, 2));
        case 'Z': return OnOff(Bit(userAttribute, 1));
        case '0': return OnOff(Bit(userAttribute, 6));
        case '1': return OnOff(Bit(userAttribute, 7));
        case '2': return OnOff(Bit(userAttribute2, 0));
        case '8': return OnOff(Bit(userAttribute2, 1));
        case ';': return OnOff(Bit(userAttribute2, 2));
        case '(': return OnOff(Bit(userAttribute2, 7));
        case '=': return OnOff(!Get(Info(), userForwardTo).empty());
        case '<': return LanguageText(static_cast<std::uint16_t>(476 + Get(Info(), userDateFormat)));
        case '\'': return LanguageText(static_cast<std::uint16_t>(651 + Get(Info(), userSex)));
        default: return {};
    }
    // clang-format on
}

// Values come from caller records and shared files: they show as the characters
// they hold. A code without a value gives the width in spaces.
std::string WithFieldWidth(const std::string& value, bool rightAligned) {
    std::string shown = WithoutControlChars(value);
    int width = controlCodes.fieldWidth;
    if (width <= 0) return shown;
    shown = CutTo(shown, static_cast<std::size_t>(width));
    return rightAligned ? PadLeft(shown, width) : PadRight(shown, width);
}

void CountDot() {
    if (controlCodes.fieldWidth < kFieldWidthMax) ++controlCodes.fieldWidth;
}

// --- The steps, one per pending state ----------------------------------------------

// The dot that widens a field is not written itself: only the value fills the field.
std::string SystemInfoCode(char ch) {
    if (ch == '.') {
        CountDot();
        return {};
    }
    controlCodes.systemInfoPending = false;
    char code = UpCaseChar(ch);
    std::string value = SystemInfoValue(code);
    return WithFieldWidth(value, In(code, kSystemRightAligned));
}

std::string CallerInfoCode(char ch) {
    if (ch == '.') {
        CountDot();
        return {};
    }
    controlCodes.callerInfoPending = false;
    char code = UpCaseChar(ch);
    std::string value = CallerInfoValue(code);
    return WithFieldWidth(value, In(code, kCallerRightAligned));
}

void ShowFileForCode(const std::string& name) {
    if (displayNesting >= kDisplayNestingMax) return;
    ++displayNesting;
    if (displayRunning) {
        controlCodeEffects.showTextFile(name, "", runningDisplayPaging);
    } else {
        controlCodeEffects.showTextFile(name, DisplayStopKeys, DisplayPaging);
    }
    --displayNesting;
}

std::string CollectDisplayName(char ch) {
    std::string& pending = controlCodes.pendingDisplayName;
    if (ch != '|') {
        if (pending.size() < kCommandMax) pending += ch;
        return {};
    }
    std::string name = pending.substr(1);
    pending.clear();
    ShowFileForCode(name);
    return {};
}

void RunCommandForCode(const std::string& command) {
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
            if (!NodeMessageTextActive() && Get(session.configRa, configra::runCommandSwitch) != 0) {
                controlCodes.pendingRunCommand = kPlaceholder;
            }
            return {};
        case kCtrlZ: return {};
        default: return std::string(1, ch);
    }
    // clang-format on
}

}  // namespace

std::string ExpandControlChar(char ch) {
    ControlCodeState& s = controlCodes;
    if (BackquoteCodes && (ch == kBackquote || !s.pendingBackquote.empty())) {
        return CollectBackquote(s.pendingBackquote, ch);
    }
    if (!ControlCodes) return std::string(1, ch);
    if (!s.pendingDisplayName.empty()) return CollectDisplayName(ch);
    if (!s.pendingRunCommand.empty()) return CollectRunCommand(ch);
    if (!s.pendingColour.empty()) return CollectColour(ch);
    if (!s.pendingTextNumber.empty()) return CollectTextNumber(ch);
    if (s.systemInfoPending) return SystemInfoCode(ch);
    if (s.callerInfoPending) return CallerInfoCode(ch);
    return SingleControlChar(ch);
}

void ResetControlCodes() {
    BackquoteCodes = true;
    ControlCodes = true;
    ColourPalette.fill(0);
    BackquoteUserHook = nullptr;
    controlCodes = ControlCodeState{};
    controlCodeEffects = kDoorEffects;
    savedStates.clear();
    displayNesting = 0;
}

std::string WithoutControlChars(std::string_view outside) {
    std::string shown(outside);
    for (char& ch : shown) {
        if (IsControlChar(ch)) ch = kShownForControl;
    }
    return shown;
}

std::string LiteralText(std::string_view outside) {
    std::string shown;
    shown.reserve(outside.size());
    for (char ch : outside) {
        if (IsControlChar(ch)) {
            shown += kShownForControl;
        } else if (ch == kBackquote && BackquoteCodes) {
            shown += "``";
        } else {
            shown += ch;
        }
    }
    return shown;
}

void BeginNodeMessageText() {
    savedStates.push_back(controlCodes);
    controlCodes = ControlCodeState{};
}

void EndNodeMessageText() {
    if (savedStates.empty()) return;
    controlCodes = savedStates.back();
    savedStates.pop_back();
}

bool NodeMessageTextActive() {
    return !savedStates.empty();
}
