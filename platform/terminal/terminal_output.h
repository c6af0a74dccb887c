// What the sysop's terminal shows, and the VT/ANSI bytes that bring it up to date
// with the local screen. Pure: the caller writes the bytes wherever the terminal
// is (a tty, a socket to a watcher), so one renderer serves every kind of view.
#pragma once

#include <array>
#include <string>

#include "platform/terminal/screen.h"

namespace platform {

// How the terminal shows the PC's glyphs.
enum class Charset {
    Utf8,         // every glyph as UTF-8; bright colours as 90-97
    LineDrawing,  // ASCII only: lines and blocks from the VT100 set (ESC ( 0), the rest its nearest
                  // ASCII
    Cp437,        // the bytes as they are, for a terminal with a PC font
};

struct TerminalView {
    std::array<Cell, kScreenCols * kScreenRows> shown{};
    bool valid = false;  // false: the terminal's content is unknown, so every cell is drawn
    Charset charset = Charset::Utf8;
    // The terminal's size. The screen is drawn from the top left; a smaller
    // terminal shows the rows and columns that fit, never one over another.
    int rows = kScreenRows, cols = kScreenCols;
    // Shown on the terminal's last row in place of the screen's while not empty.
    std::string notice;
    bool noticeShown = false;
    int attr = -1;                 // the SGR attribute in force on the terminal, -1 unknown
    int cursorX = 0, cursorY = 0;  // where the terminal's cursor stands, 0 unknown
    int placedX = 0, placedY = 0;  // where the last refresh left the cursor for the sysop
};

// The charset of a terminal: TAVO_LOCAL_CHARSET (UTF-8, CP437, or ASCII for
// the line-drawing set) when set, else UTF-8 where the locale is UTF-8 and the
// line-drawing set elsewhere.
Charset TerminalCharsetFromEnvironment();

// Takes the terminal over for a whole drawing: autowrap off keeps the last
// column from scrolling it, and it is cleared in the default colours.
inline constexpr char kTakeOverSequence[] = "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";

// Marks everything on the terminal as unknown, so the next render draws it all.
void InvalidateView(TerminalView& view);
// True when a render would send anything.
bool ViewDiffers(const LocalScreen& screen, const TerminalView& view);
// Appends the bytes for the cells that differ from the view, and the cursor, and
// records them in the view.
void RenderChanges(const LocalScreen& screen, TerminalView& view, std::string& out);
// The bytes that give the terminal back after the door: its own colours, wrap
// and cursor, and the cursor on a line of its own below the last screen, so that
// the screen stays readable with the shell's prompt under it.
std::string GiveBackSequence(const TerminalView& view);
// The SGR sequence for a PC text attribute.
void AppendSgr(std::string& out, std::uint8_t attr, bool utf8);

}  // namespace platform
