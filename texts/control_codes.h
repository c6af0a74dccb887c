// Text control codes: every character written to the caller passes through
// ExpandControlChar, which returns what takes its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_device.h"

extern bool ControlCodes;  // on
extern std::array<std::uint8_t, 256> ColourPalette;
extern void (*BackquoteUserHook)(const std::string& text);

// Used when a Ctrl-K display-file command completes outside any other display.
inline constexpr std::string_view DisplayStopKeys = "sS";
inline constexpr std::uint8_t DisplayPaging = 1;

// Codes may be split over any number of writes, so everything collected so far
// lives here between calls. Placeholder-first buffers hold "x" and then the
// characters collected.
struct ControlCodeState {
    std::string pendingBackquote;    // text [10], the backquote first
    std::string pendingDisplayName;  // text [81], placeholder first
    std::string pendingRunCommand;   // text [81], placeholder first
    std::string pendingColour;       // text [3], placeholder first
    std::string pendingTextNumber;   // text [4], placeholder first
    bool systemInfoPending = false;  // Ctrl-K seen
    bool callerInfoPending = false;  // Ctrl-F seen
    std::int16_t fieldWidth = 0;     // dots since the last Ctrl-F or Ctrl-K
};
extern ControlCodeState controlCodes;

// The effects that reach beyond the screen; tests put doubles in here.
// ResetControlCodes puts the door's own operations back.
struct ControlCodeEffects {
    std::uint8_t (*showTextFile)(std::string_view name, std::string_view stopKeys,
                                 std::uint8_t paging);
    void (*runExternal)(std::string_view commandLine);
    std::uint8_t (*getKeyFrom)(std::string_view allowed);  // Ctrl-A
    void (*waitMilliseconds)(std::uint16_t ms);            // Ctrl-W
    void (*sendByte)(std::uint8_t b);                      // Ctrl-G
    void (*setDtr)(bool on);                               // Ctrl-K X
};
extern ControlCodeEffects controlCodeEffects;

std::string ExpandControlChar(char ch);
// True when ExpandControlChar(ch) would give ch back alone and change nothing:
// most characters of a text, which the console then passes on without a string.
bool ControlCharPassesThrough(char ch);
// How many characters from the start of `text` pass through so, one after the other.
std::size_t ControlCharsPassingThrough(std::string_view text);
// Back to the start state (tests).
void ResetControlCodes();

// --- Text from outside (callers, shared files) -------------------------------
//
// Control codes are for the sysop's and the program's own texts. A caller's name
// or a name read from a shared file must show as the characters it holds.

// For text written through standard output (the console pipeline): control
// characters (0x00-0x1F, 0x7F) become kShownForControl, so neither the AVATAR
// filter, the control codes nor the ANSI echo act on them, and each backquote is
// doubled while BackquoteCodes is on, so that it shows as one backquote and
// starts no code. Write the result straight away: whether backquotes are doubled
// follows BackquoteCodes at the time of the call.
std::string LiteralText(std::string_view outside);
// For text that does not pass through ExpandControlChar again (the values codes
// return, text sent or shown directly): only the control characters replaced.
std::string WithoutControlChars(std::string_view outside);

// --- Inter-node messages -------------------------------------------------------
//
// Between Begin and End the text is another node's: colour codes (backquote A B
// F H L P, Ctrl-K [), language texts (Ctrl-K ]), caller and system values and
// cursor moves still work, but these are inert, their characters swallowed:
// Ctrl-X (run a program), Ctrl-K X (hang up), Ctrl-K ! (show a file; the name
// after it shows as text), Ctrl-L and backquote S (clear screen, which would show
// the message file again), backquote U (the application's hook) and backquote D
// with a control character. Begin puts the program's own unfinished code aside
// and starts from an empty state; End drops whatever the message left
// unfinished and puts the program's state back, so no code crosses the border
// either way. Pairs may nest.
void BeginNodeMessageText();
void EndNodeMessageText();
bool NodeMessageTextActive();
