// The console text device. Standard output reaches ConsoleWrite in chunks of at
// most 128 characters, one write call at a time (the stream is unit-buffered);
// every character then goes AVATAR filter, control codes, the caller, local echo.
#include "console/console_device.h"

#include <array>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "console/console_hooks.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "console/local_screen.h"
#include "console/screen_output.h"
#include "console/terminal_emulation.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "util/text.h"

std::string stopKeys;

bool BackquoteCodes = true;

namespace {

constexpr std::size_t kChunkSize = 128;
// The input buffer holds the line and its line end.
constexpr std::size_t kMaxLineLength = kChunkSize - 2;

constexpr char kCallerInfo = 0x06;  // Ctrl-F
constexpr char kSystemInfo = 0x0B;  // Ctrl-K

// ---------------------------------------------------------------------------
// Stop keys.

bool StopKeysLatched() {
    return !stopKeys.empty() && stopKeys[0] == '\0';
}

bool IsStopKey(std::uint8_t key) {
    return stopKeys.find(static_cast<char>(key)) != std::string::npos;
}

// Before each character: true when it is to be dropped. A stop key typed during
// output latches the set and is put back for the reader; other keys are lost.
bool DroppedByStopKeys() {
    if (StopKeysLatched()) return true;
    if (stopKeys.empty() || !PollInput()) return false;
    std::uint8_t key = GetKey();
    if (key == 0) {
        GetKey();
    } else if (IsStopKey(key)) {
        stopKeys.insert(stopKeys.begin(), '\0');
        UngetKey(key);
    }
    return false;
}

// ---------------------------------------------------------------------------
// The pipeline for one character. The caller gets the whole text before any of
// it is shown locally.

void PassCharacter(char ch) {
    if (DroppedByStopKeys()) return;
    auto b = static_cast<std::uint8_t>(ch);
    if (AvatarPassesThrough(b) && consoleHooks.controlCharPassesThrough(ch)) {
        FossilSendString(std::string_view(&ch, 1));
        AnsiLocalEcho(b);
        return;
    }
    std::string shown;
    if (AvatarPassesThrough(static_cast<std::uint8_t>(ch))) {
        shown = consoleHooks.expandControlChar(ch);
    } else {
        for (char c : AvatarFilter(static_cast<std::uint8_t>(ch)))
            shown += consoleHooks.expandControlChar(c);
    }
    if (shown.empty()) return;
    FossilSendString(shown);
    for (char c : shown) AnsiLocalEcho(static_cast<std::uint8_t>(c));
}

// How many characters from the start of `text` pass the AVATAR filter and the
// control codes as they are, with a poll before each that finds nothing without
// looking (those polls then done).
std::size_t PlainAndUnpolled(std::string_view text) {
    const bool polled = !stopKeys.empty();
    if (polled) {
        if (StopKeysLatched()) return 0;
        std::size_t quiet = QuietPollsAhead();
        if (quiet < text.size()) text = text.substr(0, quiet);
    }
    std::size_t n = AvatarPassingThrough(text);
    n = consoleHooks.controlCharsPassingThrough(text.substr(0, n));
    if (polled) TakeQuietPolls(n);
    return n;
}

// Such characters go to the caller and to the local screen as a run: the same
// bytes in the same order as one at a time, since nothing between them looks at
// either, and a run never waits for room on the link.
void PassCharacters(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t room = FossilRoomNow();
        std::string_view rest = text.substr(i);
        std::size_t run = PlainAndUnpolled(rest.substr(0, room < rest.size() ? room : rest.size()));
        if (run == 0) {
            PassCharacter(text[i++]);
            continue;
        }
        FossilSendString(rest.substr(0, run));
        AnsiLocalEchoRun(rest.substr(0, run));
        i += run;
    }
}

// ---------------------------------------------------------------------------
// Centring: a chunk that starts with the backquote code C is measured without
// its codes and placed in the middle of the cursor row.

bool StartsWithCentringCode(std::string_view chunk) {
    return chunk.size() >= 3 && chunk[0] == '`' && UpCaseChar(chunk[1]) == 'C' && chunk[2] == ':';
}

bool IsBackquoteCodeChar(char c) {
    c = UpCaseChar(c);
    return c == '$' || c == '+' || c == ',' || c == '-' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'H') || c == 'L' || c == 'P' || c == 'S' || c == 'X' || c == 'Y';
}

void RemoveBackquoteCodes(std::string& text) {
    std::size_t at;
    while ((at = text.find('`')) != std::string::npos) {
        text.erase(at, 1);
        while (at < text.size() && IsBackquoteCodeChar(text[at])) text.erase(at, 1);
        if (at < text.size() && text[at] == ':') text.erase(at, 1);
    }
}

// Where the code starting at `at` (Ctrl-F or Ctrl-K, its dots, its letter, and
// the characters of a code the letter starts) ends; npos when the chunk ends first.
std::size_t CodeEnd(const std::string& text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && text[end] == '.') ++end;
    if (end >= text.size()) return std::string::npos;
    char letter = UpCaseChar(text[end++]);
    if (text[at] != kSystemInfo) return end;
    std::size_t more = 0;
    if (letter == '[') more = 2;  // colour
    if (letter == ']') more = 3;  // language text number
    if (letter == '!') {          // file name up to "|"
        std::size_t bar = text.find('|', end);
        return bar == std::string::npos ? bar : bar + 1;
    }
    return end + more <= text.size() ? end + more : std::string::npos;
}

bool ShowsFile(std::string_view code) {
    std::size_t i = 1;
    while (i < code.size() && code[i] == '.') ++i;
    return code[0] == kSystemInfo && i < code.size() && code[i] == '!';
}

// The codes are run for real, in order, as they will be again when the chunk is
// written; a value goes in front of the measured text. Values are not searched
// for codes again (a name holding Ctrl-F would never end). A code cut off by the
// end of the chunk is neither measured nor run, so it cannot leave the control
// codes waiting for characters that belong to the text; a file is not shown
// twice.
void ExpandCodesForMeasure(std::string& values, std::string& rest, char control) {
    std::size_t at;
    while ((at = rest.find(control)) != std::string::npos) {
        std::size_t end = CodeEnd(rest, at);
        if (end == std::string::npos) {
            rest.erase(at);
            continue;
        }
        std::string code = rest.substr(at, end - at);
        rest.erase(at, end - at);
        std::string value;
        if (!ShowsFile(code))
            for (char c : code) value += consoleHooks.expandControlChar(c);
        values.insert(0, value);
    }
}

int CentringColumn(std::string_view chunk) {
    std::string rest(chunk);
    RemoveBackquoteCodes(rest);
    std::string values;
    ExpandCodesForMeasure(values, rest, kCallerInfo);
    ExpandCodesForMeasure(values, rest, kSystemInfo);
    std::string measured = values + rest;
    std::size_t lf = measured.find('\n');
    if (lf != std::string::npos) measured.resize(lf);
    std::size_t cr = measured.find('\r');
    if (cr != std::string::npos) measured.resize(cr);
    std::size_t n = measured.size();
    return n <= 80 ? 41 - static_cast<int>(n / 2) : 1;
}

// ---------------------------------------------------------------------------
// The stream buffers bound to std::cout and std::cin.

struct ConsoleOutputBuffer : std::streambuf {
    std::array<char, kChunkSize> area{};

    ConsoleOutputBuffer() { MarkEmpty(); }
    void MarkEmpty() { setp(area.data(), area.data() + area.size()); }
    bool Holding() const { return pptr() != pbase(); }

    // The chunk leaves the buffer before it is processed, so that output made
    // while it is processed (hot keys, the AVATAR repeat pattern) can use the stream.
    void HandOver() {
        WriteOut();
        PollInput();
    }
    void WriteOut() {
        std::array<char, kChunkSize> chunk;
        std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        std::memcpy(chunk.data(), pbase(), n);
        MarkEmpty();
        ConsoleWrite(std::string_view(chunk.data(), n));
    }

    int_type overflow(int_type ch) override {
        do HandOver();
        while (pptr() == epptr());
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override {
        HandOver();
        return 0;
    }
};

struct ConsoleInputBuffer : std::streambuf {
    std::array<char, kChunkSize> area{};

    // The line goes to the stream with LF alone, so that std::getline gives
    // exactly what was typed.
    int_type underflow() override {
        std::string line = ConsoleReadLine();
        std::size_t n = line.size() < kMaxLineLength ? line.size() : kMaxLineLength;
        std::memcpy(area.data(), line.data(), n);
        area[n++] = '\n';
        setg(area.data(), area.data(), area.data() + n);
        PollInput();
        return traits_type::to_int_type(area[0]);
    }

    int sync() override { return 0; }
};

struct Device {
    ConsoleOutputBuffer out;
    ConsoleInputBuffer in;
    std::streambuf* savedOut = nullptr;
    std::streambuf* savedIn = nullptr;
    bool installed = false;
};
Device device;

char Printable(char c) {
    auto b = static_cast<std::uint8_t>(c);
    return b < 0x20 || b == 0x7F ? kShownForControl : c;
}

}  // namespace

void InstallConsoleDevice() {
    if (device.installed) return;
    device.savedOut = std::cout.rdbuf(&device.out);
    device.savedIn = std::cin.rdbuf(&device.in);
    std::cout.clear();
    std::cin.clear();
    std::cout.setf(std::ios::unitbuf);
    device.installed = true;
}

// The flag goes down again so that a later installation binds again. This runs
// on the way out: text still in the buffer is written, but without the poll that
// could start a hot key now.
void RestoreStandardStreams() {
    if (!device.installed) return;
    if (device.out.Holding()) device.out.WriteOut();
    std::cout.rdbuf(device.savedOut);
    std::cin.rdbuf(device.savedIn);
    device.installed = false;
}

bool ConsoleDeviceInstalled() {
    return device.installed;
}

void ConsoleWrite(std::string_view chunk) {
    const std::string text(chunk);
    if (BackquoteCodes && StartsWithCentringCode(text))
        ConsoleGotoXY(static_cast<std::uint8_t>(CentringColumn(text)),
                      static_cast<std::uint8_t>(platform::ScreenWhereY()));
    PassCharacters(text);
}

void WriteLiteral(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) c = Printable(c);
    if (!device.installed) {
        std::cout << safe;
        return;
    }
    std::cout.flush();
    for (char c : safe) {
        if (DroppedByStopKeys()) continue;
        FossilSendByte(static_cast<std::uint8_t>(c));
        AnsiLocalEcho(static_cast<std::uint8_t>(c));
    }
    PollInput();
}

// Characters past the buffer's room are refused without a bell: the caller sees
// that nothing more appears, and Enter and backspace still work.
std::string ConsoleReadLine() {
    std::string line;
    for (;;) {
        std::uint8_t key = GetKey();
        if (key == 0) {
            GetKey();  // an extended key does nothing
        } else if (key == 8) {
            if (!line.empty()) {
                line.pop_back();
                std::cout << "\b \b";
            }
        } else if (key == 13) {
            std::cout << "\r\n";
            return line;
        } else if (key >= 32 && line.size() < kMaxLineLength) {
            // The control codes turn a doubled backquote back into one.
            if (key == '`')
                std::cout << "``";
            else
                std::cout.put(static_cast<char>(key));
            line += static_cast<char>(key);
        }
    }
}

void SetStopKeys(std::string_view keys) {
    stopKeys.assign(keys.substr(0, kMaxText));
    if (!session.localMode) FossilWaitSent();
}

bool StopKeyPending() {
    if (stopKeys.empty()) return PollInput();
    if (StopKeysLatched()) return true;
    if (!PollInput()) return false;
    std::uint8_t key = GetKey();
    if (key == 0) {
        GetKey();
        return false;
    }
    if (!IsStopKey(key)) return false;
    UngetKey(key);
    return true;
}

char TakeStopKey() {
    while (!StopKeyPending()) MultitaskerPause();
    char key = static_cast<char>(GetKey());
    if (!session.localMode) FossilPurgeOutput();
    stopKeys.clear();
    return key;
}
