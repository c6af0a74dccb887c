// Console operations. Each one picks the cheapest way to tell the caller's
// terminal (at modem speed every byte counts) and does the same on the local screen.
#include "console/screen_output.h"

#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "console/console_hooks.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "platform/files/files.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "util/text.h"

ConsoleState console;

namespace {

enum class Terminal { Avatar, Ansi, Plain };

// AVATAR wins when the caller claims both.
Terminal CallerTerminal() {
    if (session.avatarEnabled) return Terminal::Avatar;
    if (session.ansiEnabled) return Terminal::Ansi;
    return Terminal::Plain;
}

std::uint8_t StatusPage() {
    return Get(session.exitInfo, exitinfo::statusLinePage);
}

void SendBytes(std::string_view bytes) {
    FossilSendString(bytes);
}

std::string Esc(std::string_view body) {
    std::string s = "\x1b[";
    s += body;
    return s;
}

// Cursor placement, one function per terminal language.

void AvatarGotoXY(int col, int row, int x, int y) {
    console.avatarInsertMode = false;
    if (col == x && row == y + 1)
        SendBytes("\x16\x04");
    else if (col == x && row == y - 1)
        SendBytes("\x16\x03");
    else if (row == y && col == x + 1)
        SendBytes("\x16\x06");
    else if (row == y && col == x - 1)
        SendBytes("\x16\x05");
    else
        SendBytes(std::string{'\x16', '\x08', static_cast<char>(row), static_cast<char>(col)});
    platform::ScreenGotoXY(col, row);
}

// The candidates in order of preference; the first of the shortest is sent.
std::string ShortestAnsiMove(int col, int row, int x, int y) {
    std::string best = Esc(IntToText(row) + ";" + IntToText(col) + "H");
    auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    if (col == 1) consider(Esc(IntToText(row) + "H"));
    // Appended, not ";" + ...: GCC's -O3 takes that for an overlapping copy (-Wrestrict).
    if (row == 1) consider(Esc(std::string(";").append(IntToText(col)).append("H")));
    if (col == 1 && row == 1) consider(Esc("H"));
    if (col == x && row < y) consider(Esc(IntToText(y - row) + "A"));
    if (col == x && row > y) consider(Esc(IntToText(row - y) + "B"));
    if (row == y && col < x) consider(Esc(IntToText(x - col) + "D"));
    if (row == y && col > x) consider(Esc(IntToText(col - x) + "C"));
    return best;
}

void AnsiGotoXY(int col, int row, int x, int y) {
    SendBytes(ShortestAnsiMove(col, row, x, y));
    platform::ScreenGotoXY(col, row);
}

// Written text moves both cursors; a row above the cursor cannot be reached.
void PlainGotoXY(int col, int row, int x, int y) {
    std::string moves;
    if (row > y) {
        for (int i = y; i < row; ++i) moves += "\r\n";
        x = 1;
    }
    if (col > x) moves.append(static_cast<std::size_t>(col - x), ' ');
    if (col < x) moves.append(static_cast<std::size_t>(x - col), '\b');
    std::cout << moves;
}

// The ANSI colour sequence naming only the parts of `attr` that differ from `remote`.
std::string AnsiColourSequence(std::uint8_t attr, std::uint8_t remote) {
    bool fgChanged = (attr & 0x07) != (remote & 0x07);
    bool bgChanged = (attr & 0x70) != (remote & 0x70);
    bool boldChanged = (attr & 0x08) != (remote & 0x08);
    bool blinkChanged = (attr & 0x80) != (remote & 0x80);
    const bool bold = attr & 0x08;
    const bool blink = attr & 0x80;
    const int fg = kColourMap[attr & 0x07];
    const int bg = kColourMap[(attr >> 4) & 0x07];

    // ANSI has no "intensity off" or "blink off" a DOS terminal knows: only a reset.
    std::string seq;
    if ((boldChanged && !bold) || (blinkChanged && !blink)) {
        seq = "0;";
        fgChanged = fg != 7;
        bgChanged = bg != 0;
        boldChanged = bold;
        blinkChanged = blink;
    }
    if (boldChanged && bold) seq += "1;";
    if (blinkChanged && blink) seq += "5;";
    // One digit each (the map holds 0-7); appended for the same -Wrestrict reason.
    if (fgChanged) seq += {'3', static_cast<char>('0' + fg), ';'};
    if (bgChanged) seq += {'4', static_cast<char>('0' + bg), ';'};
    if (!seq.empty()) seq.pop_back();
    return Esc(seq + "m");
}

void ApplyColourChange() {
    if (RemoteActive() && CallerTerminal() != Terminal::Plain) SendAttribute();
}

// Showing a NODEn.RA file ends with a clear screen, which shows messages again;
// while one is being shown no clear starts it again, so a file that cannot be
// deleted is shown once, not without end.
bool showingNodeMessages = false;

std::string NodeMessagePath() {
    std::string dir = configra::NodeFilesPath(session.configRa);
    dir = dir.empty() ? session.systemDir : WithBackslash(dir);
    return dir + "NODE" + IntToText(session.nodeNumber) + ".RA";
}

// One write per character, so that no message line is ever a chunk that starts
// with the centring code; 0x01 waits for Enter.
void ShowNodeMessageLine(std::string_view line) {
    for (char c : line) {
        if (c == '\x01')
            GetKeyFrom("\r");
        else
            std::cout.put(c);
    }
    std::cout << "\r\n";
}

}  // namespace

bool RemoteActive() {
    return session.doorActive && !session.remoteOutputOff;
}

std::uint8_t LocalTextAttr() {
    return platform::localScreen.textAttr;
}
void SetLocalTextAttr(std::uint8_t attr) {
    platform::localScreen.textAttr = attr;
}

int LastUsableRow() {
    return StatusPage() < 10 ? 23 : platform::kScreenRows;
}

void ConsoleGotoXY(std::uint8_t column, std::uint8_t row) {
    if (!RemoteActive()) {
        platform::ScreenGotoXY(column, row);
        return;
    }
    int col = column > 80 ? 80 : column;
    int r = row > 25 ? 25 : row;
    if (StatusPage() < 10 && r > 23) r = 23;
    // Column or row 0 does not exist; the caller's terminal would read it as 1.
    if (col == 0) col = 1;
    if (r == 0) r = 1;

    const int x = platform::ScreenWhereX();
    const int y = platform::ScreenWhereY();
    if (col == x && r == y) return;
    switch (CallerTerminal()) {
        case Terminal::Avatar:
            AvatarGotoXY(col, r, x, y);
            break;
        case Terminal::Ansi:
            AnsiGotoXY(col, r, x, y);
            break;
        case Terminal::Plain:
            PlainGotoXY(col, r, x, y);
            break;
    }
}

void ConsoleTextColor(std::uint8_t colour) {
    if (colour & 0xF0) colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
    SetLocalTextAttr(static_cast<std::uint8_t>((LocalTextAttr() & 0x70) | colour));
    ApplyColourChange();
}

void ConsoleTextBackground(std::uint8_t colour) {
    SetLocalTextAttr(static_cast<std::uint8_t>((LocalTextAttr() & 0x8F) | ((colour & 7) << 4)));
    ApplyColourChange();
}

void ConsoleHighVideo() {
    SetLocalTextAttr(LocalTextAttr() | 0x08);
    ApplyColourChange();
}

void ConsoleLowVideo() {
    SetLocalTextAttr(LocalTextAttr() & 0xF7);
    ApplyColourChange();
}

// A plain-text caller has no colours; while nothing reaches the caller,
// remoteAttr keeps what the caller's terminal really shows.
void SendAttribute() {
    const Terminal terminal = CallerTerminal();
    if (!RemoteActive() || terminal == Terminal::Plain) return;
    const std::uint8_t attr = LocalTextAttr();
    const std::uint8_t remote = console.remoteAttr;
    if (attr == remote) return;
    if (terminal == Terminal::Avatar) {
        console.avatarInsertMode = false;
        if ((remote & 0x7F) == (attr & 0x7F) && (attr & 0x80)) {
            SendBytes("\x16\x02");
        } else {
            SendBytes(std::string{'\x16', '\x01', static_cast<char>(attr & 0x7F)});
            if (attr & 0x80) SendBytes("\x16\x02");
        }
    } else {
        SendBytes(AnsiColourSequence(attr, remote));
    }
    console.remoteAttr = attr;
}

void ConsoleClrScr() {
    if (!RemoteActive()) {
        platform::ScreenClrScr();
        return;
    }
    std::cout.flush();
    const bool callerWantsClear = (Get(session.exitInfo, exitinfo::userAttribute) & 0x02) != 0;
    if (console.alwaysClear || (CallerTerminal() != Terminal::Plain && callerWantsClear)) {
        std::cout << ":\b \b";
        SetLocalTextAttr(3);
        console.remoteAttr = 3;
        platform::ScreenClrScr();
        if (CallerTerminal() == Terminal::Ansi) {
            SendBytes("\x1b[0;36m\x1b[2J\x1b[H");
        } else {
            console.avatarInsertMode = false;
            SendBytes("\x16\x01\x03\x0c");
        }
    }
    ShowNodeMessages();
}

void ConsoleClrEol() {
    platform::ScreenClrEol();
    if (!RemoteActive()) return;
    switch (CallerTerminal()) {
        case Terminal::Avatar:
            console.avatarInsertMode = false;
            SendBytes("\x16\x07");
            break;
        case Terminal::Ansi:
            SendBytes("\x1b[K");
            break;
        case Terminal::Plain: {
            // Column 80 is left alone: writing it would wrap the caller's cursor.
            int x = platform::ScreenWhereX();
            if (x < 80) std::cout << std::string(static_cast<std::size_t>(80 - x), ' ');
            break;
        }
    }
}

// The three-byte AVATAR form is only written once the device is there to carry
// it out; before that standard output is the bare local screen.
void ConsoleRepeatChar(char ch, std::uint8_t count) {
    if (session.avatarEnabled && count >= 3 && ConsoleDeviceInstalled())
        std::cout << std::string{'\x19', ch, static_cast<char>(count)};
    else
        std::cout << std::string(count, ch);
}

// Cells outside the screen are saved as blanks and never written back.
ScreenRegion SaveScreenRegion(std::uint8_t left, std::uint8_t top, std::uint8_t width,
                              std::uint8_t height) {
    ScreenRegion block;
    try {
        block.resize(8 + 2 * std::size_t{width} * height);
    } catch (const std::bad_alloc&) {
        ConsoleRunTimeError(203, TAVO_CODE_LOCATION);
    }
    const platform::LocalScreen& screen = platform::localScreen;
    block[0] = left;
    block[1] = top;
    block[2] = static_cast<std::uint8_t>(screen.curX);
    block[3] = static_cast<std::uint8_t>(screen.curY);
    block[4] = width;
    block[5] = height;
    block[6] = console.remoteAttr;
    block[7] = StatusPage();
    std::size_t at = 8;
    for (int row = top; row < top + height; ++row) {
        for (int col = left; col < left + width; ++col) {
            platform::Cell cell;
            if (col >= 1 && col <= platform::kScreenCols && row >= 1 &&
                row <= platform::kScreenRows)
                cell = platform::CellAt(col, row);
            block[at++] = cell.ch;
            block[at++] = cell.attr;
        }
    }
    return block;
}

void RestoreScreenRegion(ScreenRegion& block) {
    if (block.size() >= 8 && block.size() == 8 + 2 * std::size_t{block[4]} * block[5]) {
        const int left = block[0], top = block[1], width = block[4], height = block[5];
        SetLocalTextAttr(block[6]);
        console.remoteAttr = block[6];
        std::size_t at = 8;
        for (int row = top; row < top + height; ++row) {
            for (int col = left; col < left + width; ++col, at += 2) {
                if (col >= 1 && col <= platform::kScreenCols && row >= 1 &&
                    row <= platform::kScreenRows)
                    platform::CellAt(col, row) = {block[at], block[at + 1]};
            }
        }
        if (width + height == platform::kScreenCols + platform::kScreenRows)
            consoleHooks.showStatusPage(block[7] + 10);
        // After the status page, which fits the window to itself.
        platform::LocalScreen& screen = platform::localScreen;
        platform::ScreenGotoXY(block[2] - screen.winLeft + 1, block[3] - screen.winTop + 1);
    }
    ScreenRegion().swap(block);
}

void ShowNodeMessages() {
    if (showingNodeMessages) return;
    if (Get(session.configRa, configra::multiLine) == 0) return;
    // Node 1 by default only: those messages wait for node 1's own caller.
    if (!session.nodeKnown) return;
    platform::DosFile file;
    if (platform::OpenFile(file, NodeMessagePath(), platform::Access::Read,
                           platform::Share::DenyNone) != platform::kDosOk)
        return;
    showingNodeMessages = true;
    // Another node's text keeps the BBS's colour and language-text codes, but
    // none that runs a program, hangs up, shows a file or clears the screen.
    consoleHooks.beginNodeMessageText();
    std::string line;
    while (platform::ReadTextLine(file, line, 255)) ShowNodeMessageLine(line);
    consoleHooks.endNodeMessageText();
    std::string openedAs = file.path;
    platform::CloseFile(file);
    platform::DeleteFile(openedAs);
    ConsoleClrScr();
    showingNodeMessages = false;
}
