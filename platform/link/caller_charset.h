// The caller's character set. The door's bytes are code page 437, as they always
// were; a caller whose terminal speaks UTF-8 gets them translated here, at the
// link's edge, and his UTF-8 keys come back as code-page-437 bytes. Nothing
// before the link knows about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/link/cursor_reports.h"

namespace platform {

enum class CallerCharset : std::uint8_t { Cp437, Utf8 };
enum class CharsetRequest : std::uint8_t { Cp437, Utf8, Auto };

// "CP437", "UTF-8" (or "UTF8") and "auto", without regard to case; nullopt for
// anything else.
std::optional<CharsetRequest> ParseCharsetName(std::string_view name);

// ---------------------------------------------------------------------------
// Output: the door's bytes to UTF-8. Text bytes 0x80-0xFF become the character
// code page 437 shows for them; controls and ASCII stay as they are, and so does
// every byte of an ANSI sequence, which the encoder follows as the caller's
// terminal does.

enum class EncoderState : std::uint8_t {
    Text,             // ordinary output
    Escape,           // after ESC (and any intermediate bytes)
    ControlSequence,  // after ESC "[": parameters and intermediates up to the final byte
};
struct Utf8Encoder {
    EncoderState state = EncoderState::Text;
};
inline constexpr std::size_t kMaxEncodedBytes = 3;
// Appends the wire bytes for one door byte to `out`; returns how many (1-3).
std::size_t EncodeUtf8(Utf8Encoder& e, std::uint8_t b, std::uint8_t* out);
// A byte that is a command's argument (AVATAR) goes out as it is, but the
// caller's terminal still sees it, so it still moves the ANSI state.
void NoteVerbatim(Utf8Encoder& e, std::uint8_t b);

// ---------------------------------------------------------------------------
// Input: the caller's UTF-8 to code-page-437 bytes. A character without a byte
// in the upper half of code page 437, and every malformed sequence (overlong,
// surrogate, past U+10FFFF, cut short, a stray continuation byte, 0xC0, 0xC1,
// 0xF5-0xFF) is dropped; the byte that shows a sequence broken starts afresh,
// so nothing after it is lost.

enum class DecoderState : std::uint8_t {
    Ground,        // between characters
    Continuation,  // inside a sequence: `remaining` continuation bytes to come
};
struct Utf8Decoder {
    DecoderState state = DecoderState::Ground;
    std::uint8_t remaining = 0;
    char32_t codePoint = 0;
    // The range the next continuation byte must fall in; narrower than 80-BF
    // right after some lead bytes, which is what rules out overlong forms,
    // surrogates and code points past U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};
// Feeds one byte; true when it completes a key byte, stored in *out.
bool DecodeUtf8(Utf8Decoder& d, std::uint8_t b, std::uint8_t* out);

// ---------------------------------------------------------------------------
// The link's translation for the whole call: the link calls these.

// Chosen once at start-up; kept when the link is opened again.
void SetCallerCharset(CallerCharset charset);
CallerCharset CallerCharsetInUse();
// A new link: nothing half-decoded is carried over.
void ResetCallerStreams();
// Output purged: a sequence cut off there is not to keep the next text untranslated.
void ResetCallerOutput();

// One byte of the door as it goes on the wire, before the back end's own
// encoding (telnet's doubled 0xFF). `verbatim` marks a command's argument.
std::size_t EncodeForCaller(std::uint8_t b, bool verbatim, std::uint8_t* out);

// How many of the door's bytes from the start of `bytes` go on the wire as they
// are (all of them for a code-page-437 caller, or for a command's arguments);
// the translation has followed them, as EncodeForCaller would have, one by one.
// The byte after them, if any, is for EncodeForCaller.
std::size_t PassUnchangedToCaller(const std::uint8_t* bytes, std::size_t n, bool verbatim);

// The door's bytes from the start of `bytes` that the charset translates (text
// in the upper half, for a UTF-8 caller), translated into `out` as far as `room`
// bytes hold them whole: returns how many door bytes were taken, and the wire
// bytes made in *made.
std::size_t TranslateForCaller(const std::uint8_t* bytes, std::size_t n, std::uint8_t* out,
                               std::size_t room, std::size_t* made);

// The caller's bytes after the back end's decoding (telnet), on their way to
// the input buffer: UTF-8 decoded, cursor reports owed to the probe taken out.
// Writes at most n + kCallerInputHeldMax bytes to `out`; returns how many.
inline constexpr std::size_t kCallerInputHeldMax = kReportHeldMax;
std::size_t DecodeFromCaller(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
// Bytes held back as the start of a cursor report that did not go on within
// the hold time are keys after all; writes them to `out` (at most
// kCallerInputHeldMax) and returns how many.
std::size_t ReleaseHeldInput(std::uint8_t* out);

// The probe's cursor position requests: while reports are owed, one arriving is
// taken out of the caller's input (one owed fewer) and kept for TakeCursorReport.
// Reports the probe stopped waiting for stay owed, so a late one is dropped too.
void ExpectCursorReports(int count);
int CursorReportsOwed();
std::optional<CursorReport> TakeCursorReport();

}  // namespace platform
