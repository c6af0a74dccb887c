// Local interpretation of the output stream: AVATAR and ANSI sequences carried
// out on the local screen as the caller's terminal carries them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Collects and executes AVATAR sequences; returns the bytes to pass on as ordinary output.
std::string AvatarFilter(std::uint8_t b);
// True when AvatarFilter would hand b straight back (no sequence being collected
// and b starts none); the output driver then skips building a string for it.
bool AvatarPassesThrough(std::uint8_t b);
// How many bytes from the start of `text` AvatarPassesThrough, one after the other.
std::size_t AvatarPassingThrough(std::string_view text);
// Executes ANSI sequences on the local screen and writes every other byte to it.
void AnsiLocalEcho(std::uint8_t b);
// The same for each byte of `text`, the plain text between sequences a row at a time.
void AnsiLocalEchoRun(std::string_view text);
// Back to the start state (tests).
void ResetTerminalEmulation();
