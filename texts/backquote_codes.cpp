// Backquote codes: a backquote, a code letter, optional arguments and a colon,
// for colours, cursor moves, clearing and the application's own hook.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/screen_output.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "texts/control_codes.h"
#include "texts/control_codes_internal.h"
#include "texts/prompt_texts.h"
#include "util/text.h"

std::array<std::uint8_t, 256> ColourPalette{};
void (*BackquoteUserHook)(const std::string& text) = nullptr;

namespace codes {

namespace {

constexpr std::size_t kBackquoteMax = 10;
// Upper-case forms that may stand in a backquote code at all.
constexpr std::string_view kBackquoteChars = "`$+,-0123456789:ABCDEFGHLPSUXY";
constexpr std::string_view kCodeLetters = "ABCDEFGHLPSUXY";
constexpr std::string_view kArgumentChars = "$+,-0123456789:ABCDEF";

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

}  // namespace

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

std::string LanguageText(std::uint16_t number) {
    return CarryOutTextCodes(PromptText(number));
}

}  // namespace codes
