// What the door and fortuinv-watch say to each other over the watch socket.
//
// Every message is one frame: a type byte, the payload length (16 bits, little
// endian) and the payload. The door sends the screen as cells, so the watcher
// draws it with the rules of its own terminal; the watcher sends the bytes its
// terminal gives, which the door decodes as keys of the sysop's terminal.
//
//   watcher                         door
//   Attach (version, terminal?, size) -->
//                               <-- Welcome (keyboard or looks only)
//                               <-- Screen (all 25 rows), then Screen (changed rows)
//   Keys (terminal bytes)      -->
//   Resize (size)              -->
//                               <-- ProgramStarts      (the sysop's program runs)
//                               <-- ProgramOutput ...  (what it writes on its terminal)
//   Keys (terminal bytes)      -->     (typed into the program)
//                               <-- ProgramEnded, Screen (all rows)
//
// A program of the sysop's runs on a pseudo-terminal of the door's that is its
// controlling terminal; the door relays it to the watcher at the keyboard. No
// descriptor ever crosses the socket.
//
//   Query                      -->
//                               <-- Info (node, caller, minutes left, doing), then closes
//
// Refused carries a reason; the door closes after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform::watch {

inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::size_t kHeaderSize = 3;
inline constexpr std::size_t kMaxPayload = 8192;
inline constexpr std::size_t kRowBytes = 1 + 2 * kScreenCols;  // row number, then ch/attr pairs

enum class Type : std::uint8_t {
    // watcher to door
    Attach = 'A',
    Query = 'Q',
    Keys = 'K',
    Resize = 'T',
    // door to watcher
    Welcome = 'W',
    Screen = 'S',
    ProgramStarts = 'P',
    ProgramOutput = 'O',
    ProgramEnded = 'E',
    Info = 'I',
    Refused = 'X',
};

enum class Role : std::uint8_t { LooksOnly = 0, Keyboard = 1 };

struct Frame {
    Type type{};
    std::string payload;
};

// Appends one whole frame; a payload longer than kMaxPayload is cut.
void AppendFrame(std::string& out, Type type, std::string_view payload = {});

enum class ParseResult { Frame, NeedMore, Garbage };
// Takes the first whole frame off the front of `in`. Garbage: an unknown type
// or a length beyond kMaxPayload; the peer is then not to be trusted further.
ParseResult TakeFrame(std::string& in, Frame& frame);

// The screen message: the cursor, then each row that is sent with its cells.
// `rows` marks the rows to send (bit r-1 for row r).
std::string EncodeScreen(const LocalScreen& screen, std::uint32_t rows);
inline constexpr std::uint32_t kAllRows = (1u << kScreenRows) - 1;
// Rows whose cells differ between two screens.
std::uint32_t ChangedRows(const LocalScreen& a, const LocalScreen& b);
// Applies a screen message to the watcher's copy; false (copy untouched) for a
// payload that is not a screen message.
bool ApplyScreen(std::string_view payload, LocalScreen& screen);

// The watcher's terminal: whether it has one to run programs on, and its size.
struct TerminalSize {
    int cols = 0;
    int rows = 0;
};
std::string EncodeAttach(bool haveTerminal, TerminalSize size);
// False for a payload of another version or shape.
bool DecodeAttach(std::string_view payload, bool& haveTerminal, TerminalSize& size);
std::string EncodeSize(TerminalSize size);
bool DecodeSize(std::string_view payload, TerminalSize& size);

// The answer to a query.
struct NodeInfo {
    int node = 0;
    std::string caller;
    int minutesLeft = 0;
    std::string doing;
};
std::string EncodeInfo(const NodeInfo& info);
bool DecodeInfo(std::string_view payload, NodeInfo& info);

}  // namespace platform::watch
