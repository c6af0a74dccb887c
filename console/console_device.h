// The console text device: standard output and input bound to the door's own
// pipeline (AVATAR filter, control codes, the caller, the local ANSI echo).
#pragma once

#include <string>
#include <string_view>

// Binds std::cout and std::cin to the device; a second call does nothing.
void InstallConsoleDevice();
// Binds the standard streams back to the ones saved by InstallConsoleDevice.
void RestoreStandardStreams();
bool ConsoleDeviceInstalled();

// Processes one chunk (at most 128 characters, the text of one write call).
void ConsoleWrite(std::string_view chunk);
// Text that is to be shown as the characters it holds (a caller's name, names
// from shared files): no control code in it acts. Control characters and DEL
// reach both screens as kShownForControl ("?"; an ESC would still act on the
// caller's terminal); a backquote is an ordinary character. Unlike LiteralText
// (texts/control_codes.h) the characters bypass the AVATAR filter and the control
// codes altogether, so a code left pending by earlier output cannot swallow them,
// and it stays pending for the output after them.
void WriteLiteral(std::string_view text);
// Reads one line typed by either keyboard, echoed to both sides; without CR LF.
std::string ConsoleReadLine();

void SetStopKeys(std::string_view keys);
bool StopKeyPending();
char TakeStopKey();
// The armed stop keys; a leading NUL means a stop key was hit (latched).
extern std::string stopKeys;

// The backquote codes are on (the texts' switch, reset by ResetControlCodes): a
// chunk that starts with the centring code is then centred.
extern bool BackquoteCodes;
// What a control character from outside shows as on both screens.
inline constexpr char kShownForControl = '?';

// Before the device is installed, std::cout writes to the local screen through this.
void InstallLocalConsoleStreams();
