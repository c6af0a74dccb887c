// Two small machines mirror the output stream on the local screen: the AVATAR
// filter sits before the control codes and the caller, the ANSI echo after them.
// Both keep their state between calls, so a sequence may arrive in pieces.
#include "console/terminal_emulation.h"

#include <array>
#include <cstddef>
#include <iostream>
#include <string_view>

#include "console/fossil.h"
#include "console/screen_output.h"
#include "platform/terminal/byte_runs.h"
#include "platform/terminal/screen.h"

namespace {

using platform::CellAt;
using platform::localScreen;

// Local screen helpers shared by both machines.

void SetBothAttributes(std::uint8_t attr) {
    SetLocalTextAttr(attr);
    console.remoteAttr = attr;
}

// Moves the cursor by a window-relative offset; a target outside the window is ignored.
void MoveCursorBy(int dx, int dy) {
    platform::ScreenGotoXY(platform::ScreenWhereX() + dx, platform::ScreenWhereY() + dy);
}

// ---------------------------------------------------------------------------
// AVATAR (AVT/0 with the repeat-pattern command).

// The longest sequence is the repeat pattern: 0x16 0x19, the length byte, up to
// 255 pattern bytes and the count. Sizing the buffer for it means every sequence
// that can be declared also completes, so the caller and the sysop see the same
// thing and nothing is ever written past the buffer.
constexpr std::size_t kAvatarBufferSize = 4 + 255;

enum class AvatarState {
    Ground,         // nothing collected
    RepeatArgs,     // 0x19 seen, waiting for the character and the count
    CommandByte,    // 0x16 seen, waiting for the command
    CommandArgs,    // a fixed-length command is collecting its arguments
    PatternLength,  // 0x16 0x19 seen, waiting for the pattern length
    PatternBody,    // collecting the pattern and the count
};

struct AvatarParser {
    AvatarState state = AvatarState::Ground;
    std::array<std::uint8_t, kAvatarBufferSize> seq{};
    std::size_t length = 0;
    std::size_t needed = 0;  // total length of the sequence being collected
    int patternDepth = 0;    // repeat patterns being written out right now
};
AvatarParser avatar;

std::string_view Collected() {
    return {reinterpret_cast<const char*>(avatar.seq.data()), avatar.length};
}

void StartOver() {
    avatar.state = AvatarState::Ground;
    avatar.length = 0;
    avatar.needed = 0;
}

void Collect(std::uint8_t b) {
    if (avatar.length < avatar.seq.size()) avatar.seq[avatar.length++] = b;
}

// One function per AVT/0 command; `s` is the whole sequence.

void AvtClearScreen(const std::uint8_t*) {
    SetBothAttributes(3);
    platform::ScreenClrScr();
}

void AvtRepeatChar(const std::uint8_t* s) {
    for (int i = 0; i < s[2]; ++i) platform::ScreenWrite(s[1]);
}

void AvtSetAttribute(const std::uint8_t* s) {
    SetBothAttributes(s[2] & 0x7F);
}

void AvtBlinkOn(const std::uint8_t*) {
    SetLocalTextAttr(LocalTextAttr() | 0x80);
    console.remoteAttr = LocalTextAttr();
}

void AvtCursorUp(const std::uint8_t*) {
    MoveCursorBy(0, -1);
}
void AvtCursorDown(const std::uint8_t*) {
    MoveCursorBy(0, 1);
}
void AvtCursorLeft(const std::uint8_t*) {
    MoveCursorBy(-1, 0);
}
void AvtCursorRight(const std::uint8_t*) {
    MoveCursorBy(1, 0);
}
void AvtClearEol(const std::uint8_t*) {
    platform::ScreenClrEol();
}
void AvtGoto(const std::uint8_t* s) {
    platform::ScreenGotoXY(s[3], s[2]);
}
void AvtInsertModeOn(const std::uint8_t*) {
    console.avatarInsertMode = true;
}

struct ScrollArea {
    int top, left, bottom, right;
};

ScrollArea ClippedArea(const std::uint8_t* p) {
    auto atLeastOne = [](int v) { return v == 0 ? 1 : v; };
    auto atMost = [](int v, int limit) { return v > limit ? limit : v; };
    int lastRow = LastUsableRow();
    return {atMost(atLeastOne(p[0]), lastRow), atMost(atLeastOne(p[1]), platform::kScreenCols),
            atMost(atLeastOne(p[2]), lastRow), atMost(atLeastOne(p[3]), platform::kScreenCols)};
}

// Scrolls inside a temporary window; the window and the cursor are put back after.
void ScrollWithin(const std::uint8_t* s, bool up) {
    int lines = s[2];
    ScrollArea a = ClippedArea(s + 3);
    // An inverted area holds no cells; the window call would refuse it and the
    // scroll would hit the whole window instead.
    if (a.left > a.right || a.top > a.bottom) return;

    const int wl = localScreen.winLeft, wt = localScreen.winTop;
    const int wr = localScreen.winRight, wb = localScreen.winBottom;
    const int cx = localScreen.curX, cy = localScreen.curY;

    platform::ScreenWindow(a.left, a.top, a.right, a.bottom);
    if (lines == 0) platform::ScreenClrScr();
    int height = a.bottom - a.top + 1;
    platform::ScreenGotoXY(1, up ? height : 1);
    // More lines than the area holds change nothing further.
    if (lines > height) lines = height;
    for (int i = 0; i < lines; ++i) {
        if (up)
            platform::ScreenWrite('\n');
        else
            platform::ScreenInsLine();
    }

    platform::ScreenWindow(wl, wt, wr, wb);
    localScreen.curX = cx;
    localScreen.curY = cy;
}

void AvtScrollUp(const std::uint8_t* s) {
    ScrollWithin(s, true);
}
void AvtScrollDown(const std::uint8_t* s) {
    ScrollWithin(s, false);
}

// Fills rows x cols cells from the cursor on, clipped at column 80 and the last usable row.
void FillArea(std::uint8_t attr, std::uint8_t ch, int rows, int cols) {
    SetBothAttributes(attr);
    int lastCol = localScreen.curX + cols - 1;
    int lastRow = localScreen.curY + rows - 1;
    if (lastCol > platform::kScreenCols) lastCol = platform::kScreenCols;
    if (lastRow > LastUsableRow()) lastRow = LastUsableRow();
    for (int row = localScreen.curY; row <= lastRow; ++row)
        for (int col = localScreen.curX; col <= lastCol; ++col) CellAt(col, row) = {ch, attr};
}

void AvtClearArea(const std::uint8_t* s) {
    FillArea(s[2] & 0x7F, ' ', s[3], s[4]);
}
void AvtInitArea(const std::uint8_t* s) {
    FillArea(s[2], s[3], s[4], s[5]);
}

void AvtDeleteChar(const std::uint8_t*) {
    int row = localScreen.curY;
    for (int col = localScreen.curX; col < platform::kScreenCols; ++col)
        CellAt(col, row) = CellAt(col + 1, row);
    CellAt(platform::kScreenCols, row) = {' ', console.remoteAttr};
}

// The pattern goes out through standard output so that it passes the whole
// pipeline and reaches the caller expanded. A pattern met while another one is
// being written out is dropped: nesting them multiplies the output without bound.
void AvtRepeatPattern() {
    std::string pattern(Collected().substr(3, avatar.seq[2]));
    int count = avatar.seq[avatar.length - 1];
    StartOver();
    if (avatar.patternDepth > 0 || pattern.empty()) return;
    ++avatar.patternDepth;
    for (int i = 0; i < count; ++i)
        std::cout.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
    --avatar.patternDepth;
}

using AvatarAction = void (*)(const std::uint8_t* seq);

struct AvatarCommand {
    std::uint8_t code;    // the byte after 0x16
    std::uint8_t length;  // the whole sequence, 0x16 included
    AvatarAction perform;
};

constexpr AvatarCommand kAvatarCommands[] = {
    {0x01, 3, AvtSetAttribute}, {0x02, 2, AvtBlinkOn},    {0x03, 2, AvtCursorUp},
    {0x04, 2, AvtCursorDown},   {0x05, 2, AvtCursorLeft}, {0x06, 2, AvtCursorRight},
    {0x07, 2, AvtClearEol},     {0x08, 4, AvtGoto},       {0x09, 2, AvtInsertModeOn},
    {0x0A, 7, AvtScrollUp},     {0x0B, 7, AvtScrollDown}, {0x0C, 5, AvtClearArea},
    {0x0D, 6, AvtInitArea},     {0x0E, 2, AvtDeleteChar},
};

const AvatarCommand* FindCommand(std::uint8_t code) {
    for (const AvatarCommand& c : kAvatarCommands)
        if (c.code == code) return &c;
    return nullptr;
}

// A complete sequence goes to the caller unchanged, then takes effect locally.
void Complete(AvatarAction perform) {
    if (perform != AvtInsertModeOn) console.avatarInsertMode = false;
    FossilSendCommand(Collected());
    perform(avatar.seq.data());
    StartOver();
}

std::string OnGround(std::uint8_t b) {
    switch (b) {
        case 0x0C:
            FossilSendCommand("\x16\x01\x03");
            Collect(b);
            Complete(AvtClearScreen);
            return {};
        case 0x19:
            Collect(b);
            avatar.state = AvatarState::RepeatArgs;
            avatar.needed = 3;
            return {};
        case 0x16:
            Collect(b);
            avatar.state = AvatarState::CommandByte;
            return {};
        default:
            return std::string(1, static_cast<char>(b));
    }
}

std::string OnRepeatArgs(std::uint8_t b) {
    Collect(b);
    if (avatar.length == avatar.needed) Complete(AvtRepeatChar);
    return {};
}

std::string OnCommandByte(std::uint8_t b) {
    Collect(b);
    if (b == 0x19) {
        avatar.state = AvatarState::PatternLength;
        return {};
    }
    const AvatarCommand* command = FindCommand(b);
    if (command == nullptr) {  // not a command: both bytes are ordinary output
        std::string passOn(Collected());
        StartOver();
        return passOn;
    }
    avatar.needed = command->length;
    if (avatar.length == avatar.needed)
        Complete(command->perform);
    else
        avatar.state = AvatarState::CommandArgs;
    return {};
}

std::string OnCommandArgs(std::uint8_t b) {
    Collect(b);
    if (avatar.length == avatar.needed) Complete(FindCommand(avatar.seq[1])->perform);
    return {};
}

std::string OnPatternLength(std::uint8_t b) {
    Collect(b);
    avatar.needed = std::size_t{b} + 4;
    avatar.state = AvatarState::PatternBody;
    return {};
}

std::string OnPatternBody(std::uint8_t b) {
    Collect(b);
    if (avatar.length == avatar.needed) {
        console.avatarInsertMode = false;
        AvtRepeatPattern();
    }
    return {};
}

// ---------------------------------------------------------------------------
// ANSI (the subset ANSI.SYS and BBS terminals share).

constexpr int kMaxAnsiParams = 100;

enum class AnsiState {
    Text,      // ordinary output
    Sequence,  // ESC seen; "[" parameters and a final letter may follow
};

struct AnsiParser {
    AnsiState state = AnsiState::Text;
    // 0 = no parameter yet; kMaxAnsiParams + 1 = past the last one kept.
    int count = 0;
    std::array<std::uint8_t, kMaxAnsiParams> params{};
    std::uint8_t overflowParam = 0;  // collects the digits of parameters that are dropped
    bool cursorSaved = false;
    int savedX = 1, savedY = 1;
};
AnsiParser ansi;

int ParamCount() {
    return ansi.count > kMaxAnsiParams ? kMaxAnsiParams : ansi.count;
}
std::uint8_t& CurrentParam() {
    return ansi.count > kMaxAnsiParams ? ansi.overflowParam : ansi.params[ansi.count - 1];
}
int FirstOrOne() {
    return ansi.count == 0 ? 1 : ansi.params[0];
}
// Cursor moves read their count as a signed byte: 255 is one step back.
int SignedFirstOrOne() {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(FirstOrOne()));
}

void CursorPosition() {
    int row = ansi.params[0] == 0 ? 1 : ansi.params[0];
    int col = ansi.params[1] == 0 ? 1 : ansi.params[1];
    platform::ScreenGotoXY(col, row);
}

void CursorUp() {
    int n = SignedFirstOrOne();
    if (n < platform::ScreenWhereY()) MoveCursorBy(0, -n);
}
void CursorDown() {
    MoveCursorBy(0, SignedFirstOrOne());
}
void CursorForward() {
    MoveCursorBy(SignedFirstOrOne(), 0);
}
void CursorBack() {
    int n = SignedFirstOrOne();
    if (n < platform::ScreenWhereX()) MoveCursorBy(-n, 0);
}

void EraseDisplay() {
    if (ansi.params[0] == 2) platform::ScreenClrScr();
}
void EraseLine() {
    platform::ScreenClrEol();
}

void InsertLines() {
    for (int i = 0; i < FirstOrOne(); ++i) platform::ScreenInsLine();
}
void DeleteLines() {
    for (int i = 0; i < FirstOrOne(); ++i) platform::ScreenDelLine();
}

// Foreground as ConsoleTextColor sets it: a value of 16 or more is a blinking colour.
std::uint8_t WithForeground(std::uint8_t attr, std::uint8_t v) {
    if (v & 0xF0) v = static_cast<std::uint8_t>((v & 0x0F) | 0x80);
    return static_cast<std::uint8_t>((attr & 0x70) | v);
}
std::uint8_t WithBackground(std::uint8_t attr, std::uint8_t v) {
    return static_cast<std::uint8_t>((attr & 0x8F) | ((v & 7) << 4));
}

std::uint8_t ApplyRendition(std::uint8_t attr, std::uint8_t p) {
    switch (p) {
        case 0:
        case 27:
            return 0x07;
        case 1:
            return attr | 0x08;
        case 2:
        case 22:
            return attr & 0xF7;
        case 4:
            return WithForeground(attr, 1);  // underline shows as blue
        case 5:
            return attr | 0x80;
        case 7:
            return 0x70;
        case 8:
            return 0x00;
        case 24:
            return WithForeground(attr, 7);
        case 25:
            return WithForeground(attr, console.remoteAttr & 0x0F);
        default:
            break;
    }
    if (p >= 30 && p <= 37)
        return WithForeground(attr, static_cast<std::uint8_t>((attr & 0x88) + kColourMap[p - 30]));
    if (p >= 40 && p <= 47) return WithBackground(attr, kColourMap[p - 40]);
    return attr;
}

void SelectGraphicRendition() {
    if (ansi.count == 0) ansi.count = 1;
    std::uint8_t attr = LocalTextAttr();
    for (int i = 0; i < ParamCount(); ++i) attr = ApplyRendition(attr, ansi.params[i]);
    SetBothAttributes(attr);
}

void SaveCursor() {
    ansi.cursorSaved = true;
    ansi.savedX = platform::ScreenWhereX();
    ansi.savedY = platform::ScreenWhereY();
}
void RestoreCursor() {
    if (ansi.cursorSaved) platform::ScreenGotoXY(ansi.savedX, ansi.savedY);
}

struct AnsiFinal {
    char letter;
    void (*perform)();
};

constexpr AnsiFinal kAnsiFinals[] = {
    {'H', CursorPosition},
    {'f', CursorPosition},
    {'A', CursorUp},
    {'B', CursorDown},
    {'C', CursorForward},
    {'D', CursorBack},
    {'J', EraseDisplay},
    {'K', EraseLine},
    {'L', InsertLines},
    {'M', DeleteLines},
    {'m', SelectGraphicRendition},
    {'s', SaveCursor},
    {'u', RestoreCursor},
};

void PerformFinal(std::uint8_t b) {
    for (const AnsiFinal& f : kAnsiFinals)
        if (f.letter == static_cast<char>(b)) return f.perform();
}

void StartParameters() {
    ansi.count = 0;
    ansi.params.fill(0);
    ansi.overflowParam = 0;
}

// A digit that would take the parameter past 255 ends the sequence instead.
void OnDigit(std::uint8_t b) {
    if (ansi.count == 0) ansi.count = 1;
    std::uint8_t& p = CurrentParam();
    int digit = b - '0';
    if (p < 25 || (p == 25 && digit < 6))
        p = static_cast<std::uint8_t>(p * 10 + digit);
    else
        ansi.state = AnsiState::Text;
}

// Parameters past the hundredth are read and dropped; the sequence still ends at its final.
void OnSeparator() {
    if (ansi.count == 0) ansi.count = 1;
    if (ansi.count <= kMaxAnsiParams) ++ansi.count;
    if (ansi.count > kMaxAnsiParams) ansi.overflowParam = 0;
}

void ShowText(std::uint8_t b) {
    if (console.avatarInsertMode && !(b >= 0x07 && b <= 0x0A) && b != 0x0D) {
        int row = localScreen.curY;
        for (int col = platform::kScreenCols - 1; col >= localScreen.curX; --col)
            CellAt(col + 1, row) = CellAt(col, row);
    }
    platform::ScreenWrite(b);
}

void InSequence(std::uint8_t b) {
    if (b == '[') {
        StartParameters();
    } else if (b >= '0' && b <= '9') {
        OnDigit(b);
    } else if (b == ';') {
        OnSeparator();
    } else {
        PerformFinal(b);
        ansi.state = AnsiState::Text;
    }
}

}  // namespace

std::string AvatarFilter(std::uint8_t b) {
    switch (avatar.state) {
        case AvatarState::Ground:
            return OnGround(b);
        case AvatarState::RepeatArgs:
            return OnRepeatArgs(b);
        case AvatarState::CommandByte:
            return OnCommandByte(b);
        case AvatarState::CommandArgs:
            return OnCommandArgs(b);
        case AvatarState::PatternLength:
            return OnPatternLength(b);
        case AvatarState::PatternBody:
            return OnPatternBody(b);
    }
    return {};
}

bool AvatarPassesThrough(std::uint8_t b) {
    return avatar.state == AvatarState::Ground && b != 0x0C && b != 0x16 && b != 0x19;
}

std::size_t AvatarPassingThrough(std::string_view text) {
    if (avatar.state != AvatarState::Ground) return 0;
    return platform::RunLength(
        text, [](std::uint64_t w) { return platform::byte_words::Below(w, 0x20); },
        [](std::uint8_t b) { return b != 0x0C && b != 0x16 && b != 0x19; });
}

namespace {

// A byte the screen writer shows as a glyph: neither a sequence's start nor one
// of the controls the writer acts on.
bool IsGlyph(std::uint8_t c) {
    return c != 0x1B && c != '\r' && c != '\n' && c != '\b' && c != 7;
}

// Every byte that is no glyph is a control.
std::size_t GlyphRun(std::string_view text) {
    return platform::RunLength(
        text, [](std::uint64_t w) { return platform::byte_words::Below(w, 0x20); }, IsGlyph);
}

}  // namespace

void AnsiLocalEchoRun(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Insert mode moves the row's cells for each glyph: one at a time then.
        if (ansi.state == AnsiState::Text && !console.avatarInsertMode) {
            std::size_t from = i;
            i += GlyphRun(text.substr(i));
            if (i > from) {
                platform::ScreenWriteGlyphs(reinterpret_cast<const std::uint8_t*>(&text[from]),
                                            i - from);
                continue;
            }
        }
        AnsiLocalEcho(static_cast<std::uint8_t>(text[i++]));
    }
}

void AnsiLocalEcho(std::uint8_t b) {
    if (b == 0x1B) {
        ansi.state = AnsiState::Sequence;
        return;
    }
    if (ansi.state == AnsiState::Text)
        ShowText(b);
    else
        InSequence(b);
}

void ResetTerminalEmulation() {
    avatar = AvatarParser{};
    ansi = AnsiParser{};
}
