// What the sysop's terminal shows, and the VT/ANSI bytes that bring it up to date
// with the local screen. Pure: the caller writes the bytes.
#pragma once

#include <array>
#include <string>

#include "platform/screen.h"

namespace platform {

struct TerminalView {
    std::array<Cell, kScreenCols * kScreenRows> shown{};
    bool valid = false;  // false: the terminal's content is unknown, so every cell is drawn
    bool utf8 = true;    // glyphs as UTF-8, bright colours as 90-97; else bytes and bold
    int attr = -1;       // the SGR attribute in force on the terminal, -1 unknown
    int cursorX = 0, cursorY = 0;  // where the terminal's cursor stands, 0 unknown
    int placedX = 0, placedY = 0;  // where the last refresh left the cursor for the sysop
};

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
