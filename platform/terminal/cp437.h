// The PC's glyph set (code page 437) as the sysop's terminal can show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The Unicode code point of a cell byte; 0x00 is a blank, 0x01-0x1F and 0x7F are
// the PC's glyphs (smileys, card suits, arrows, the house), never control codes.
char32_t Cp437ToUnicode(std::uint8_t byte);
// The glyph as UTF-8 in `out` (room for 3); returns how many bytes (1-3).
std::size_t Cp437ToUtf8(std::uint8_t byte, std::uint8_t* out);
// Appends the glyph as UTF-8.
void AppendCp437AsUtf8(std::string& out, std::uint8_t byte);
// For a terminal that is not UTF-8: 0x20-0x7E and 0xA0-0xFF go as they are (its
// own font is taken to be the PC's); 0x00-0x1F, 0x7F and 0x80-0x9F (which such a
// terminal takes for C1 control codes) as the nearest ASCII character.
char Cp437ToNarrow(std::uint8_t byte);
// The nearest ASCII character of every glyph (a blank for 0x00): accented
// letters as their letter, lines as - | +, blocks as #.
char Cp437ToAscii(std::uint8_t byte);
// The line and block characters (0xB0-0xDF) as the VT100 line-drawing set has
// them, selected with ESC ( 0; 0 for every other glyph. Double lines are drawn
// single and blocks as the checkerboard, the set having nothing closer.
char Cp437ToLineDrawing(std::uint8_t byte);
// The byte 0x80-0xFF that code page 437 shows as `cp`, or 0 when it has none.
// Only the upper half: a character typed or sent as a glyph of 0x01-0x1F or 0x7F
// must never become a control code.
std::uint8_t Cp437HighByteFor(char32_t cp);

}  // namespace platform
