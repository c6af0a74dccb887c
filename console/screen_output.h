// Console operations: each effect is sent to the caller in the caller's terminal
// language (AVATAR, ANSI or plain text) and performed on the local screen.
#pragma once

#include <cstdint>
#include <vector>

struct ConsoleState {
    std::uint8_t remoteAttr = 7;  // what the caller's terminal is believed to show
    bool avatarInsertMode = false;
    bool alwaysClear = true;
};
extern ConsoleState console;

// PC colour number to ANSI colour number; its own inverse.
inline constexpr std::uint8_t kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// True while effects also reach the caller: doorActive and not remoteOutputOff.
bool RemoteActive();

void ConsoleGotoXY(std::uint8_t column, std::uint8_t row);
void ConsoleTextColor(std::uint8_t colour);
void ConsoleTextBackground(std::uint8_t colour);
void ConsoleHighVideo();
void ConsoleLowVideo();
void ConsoleClrScr();
void ConsoleClrEol();
void ConsoleRepeatChar(char ch, std::uint8_t count);
void SendAttribute();

// A saved rectangle: 8 header bytes, then the cells.
using ScreenRegion = std::vector<std::uint8_t>;
ScreenRegion SaveScreenRegion(std::uint8_t left, std::uint8_t top, std::uint8_t width,
                              std::uint8_t height);
void RestoreScreenRegion(ScreenRegion& block);

void ShowNodeMessages();

// The last row the program may use: 23 while a status-line page is shown, else 25.
int LastUsableRow();

// The local text attribute (the attribute of local writes).
std::uint8_t LocalTextAttr();
void SetLocalTextAttr(std::uint8_t attr);
