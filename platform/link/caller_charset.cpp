#include "platform/link/caller_charset.h"

#include <chrono>
#include <deque>

#include "platform/terminal/byte_runs.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

// ---------------------------------------------------------------------------
// Names.

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Output.

// How the caller's terminal reads a byte, as far as translation cares: which
// bytes are text and which belong to a sequence.
void FollowText(Utf8Encoder& e, std::uint8_t b) {
    if (b == kEsc) e.state = EncoderState::Escape;
}

void FollowEscape(Utf8Encoder& e, std::uint8_t b) {
    if (b == kEsc) return;  // starts over
    if (b == '[') {
        e.state = EncoderState::ControlSequence;
    } else if (b == kCan || b == kSub) {
        e.state = EncoderState::Text;
    } else if (b <= 0x2F) {
        // Controls act without ending it; intermediates wait for their final.
    } else {
        e.state = EncoderState::Text;  // the final byte (or garbage that ends it)
    }
}

void FollowControlSequence(Utf8Encoder& e, std::uint8_t b) {
    if (b == kEsc) {
        e.state = EncoderState::Escape;
    } else if (b == kCan || b == kSub) {
        e.state = EncoderState::Text;
    } else if (b >= 0x40 && b <= 0x7E) {
        e.state = EncoderState::Text;  // the final byte
    }
    // Parameters, intermediates, controls and stray bytes: still inside.
}

void Follow(Utf8Encoder& e, std::uint8_t b) {
    switch (e.state) {
        case EncoderState::Text:
            return FollowText(e, b);
        case EncoderState::Escape:
            return FollowEscape(e, b);
        case EncoderState::ControlSequence:
            return FollowControlSequence(e, b);
    }
}

// ---------------------------------------------------------------------------
// Input.

// The lead byte of a sequence: how many continuation bytes follow and the range
// of the first one.
bool StartSequence(Utf8Decoder& d, std::uint8_t b) {
    d.low = 0x80;
    d.high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        d.remaining = 1;
        d.codePoint = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.remaining = 2;
        d.codePoint = b & 0x0F;
        if (b == 0xE0) d.low = 0xA0;   // overlong below U+0800
        if (b == 0xED) d.high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.remaining = 3;
        d.codePoint = b & 0x07;
        if (b == 0xF0) d.low = 0x90;   // overlong below U+10000
        if (b == 0xF4) d.high = 0x8F;  // past U+10FFFF
    } else {
        return false;  // 0x80-0xC1 and 0xF5-0xFF start nothing
    }
    d.state = DecoderState::Continuation;
    return true;
}

bool OnGround(Utf8Decoder& d, std::uint8_t b, std::uint8_t* out) {
    if (b < 0x80) {
        *out = b;
        return true;
    }
    StartSequence(d, b);
    return false;
}

bool OnContinuation(Utf8Decoder& d, std::uint8_t b, std::uint8_t* out) {
    if (b < d.low || b > d.high) {
        // The sequence is cut short; the byte is the start of what comes next.
        d.state = DecoderState::Ground;
        return OnGround(d, b, out);
    }
    d.codePoint = (d.codePoint << 6) | (b & 0x3F);
    d.low = 0x80;
    d.high = 0xBF;
    if (--d.remaining > 0) return false;
    d.state = DecoderState::Ground;
    std::uint8_t key = Cp437HighByteFor(d.codePoint);
    if (key == 0) return false;  // no such character in code page 437
    *out = key;
    return true;
}

// ---------------------------------------------------------------------------
// The call's streams.

// Held bytes that may begin a cursor report wait this long for the rest; a
// terminal sends its report in one piece.
constexpr auto kReportHoldTime = std::chrono::milliseconds(150);
// More reports than were ever asked for are not kept.
constexpr std::size_t kReportsKept = 4;

struct CallerStreams {
    CallerCharset charset = CallerCharset::Cp437;
    Utf8Encoder encoder;
    Utf8Decoder decoder;
    CursorReportFilter reports;
    int reportsOwed = 0;
    std::deque<CursorReport> received;
    std::chrono::steady_clock::time_point heldSince{};
};
CallerStreams streams;

std::size_t FilterReports(std::uint8_t b, std::uint8_t* out) {
    if (streams.reportsOwed == 0 && streams.reports.heldCount == 0) {
        out[0] = b;
        return 1;
    }
    bool wasHolding = streams.reports.heldCount > 0;
    std::optional<CursorReport> report;
    std::size_t n = FilterCursorReport(streams.reports, b, out, &report);
    if (report) {
        if (streams.reportsOwed > 0) --streams.reportsOwed;
        if (streams.received.size() < kReportsKept) streams.received.push_back(*report);
    }
    if (!wasHolding && streams.reports.heldCount > 0)
        streams.heldSince = std::chrono::steady_clock::now();
    return n;
}

}  // namespace

std::optional<CharsetRequest> ParseCharsetName(std::string_view name) {
    if (SameName(name, "CP437")) return CharsetRequest::Cp437;
    if (SameName(name, "UTF-8") || SameName(name, "UTF8")) return CharsetRequest::Utf8;
    if (SameName(name, "auto")) return CharsetRequest::Auto;
    return std::nullopt;
}

std::size_t EncodeUtf8(Utf8Encoder& e, std::uint8_t b, std::uint8_t* out) {
    bool text = e.state == EncoderState::Text && b >= 0x80;
    Follow(e, b);
    if (!text) {
        out[0] = b;
        return 1;
    }
    return Cp437ToUtf8(b, out);
}

void NoteVerbatim(Utf8Encoder& e, std::uint8_t b) {
    Follow(e, b);
}

bool DecodeUtf8(Utf8Decoder& d, std::uint8_t b, std::uint8_t* out) {
    switch (d.state) {
        case DecoderState::Ground:
            return OnGround(d, b, out);
        case DecoderState::Continuation:
            return OnContinuation(d, b, out);
    }
    return false;
}

void SetCallerCharset(CallerCharset charset) {
    streams.charset = charset;
    streams.encoder = Utf8Encoder{};
    streams.decoder = Utf8Decoder{};
}

CallerCharset CallerCharsetInUse() {
    return streams.charset;
}

void ResetCallerStreams() {
    streams.encoder = Utf8Encoder{};
    streams.decoder = Utf8Decoder{};
    streams.reports = CursorReportFilter{};
}

void ResetCallerOutput() {
    streams.encoder = Utf8Encoder{};
}

std::size_t EncodeForCaller(std::uint8_t b, bool verbatim, std::uint8_t* out) {
    if (streams.charset == CallerCharset::Cp437) {
        out[0] = b;
        return 1;
    }
    if (verbatim) {
        NoteVerbatim(streams.encoder, b);
        out[0] = b;
        return 1;
    }
    return EncodeUtf8(streams.encoder, b, out);
}

std::size_t PassUnchangedToCaller(const std::uint8_t* bytes, std::size_t n, bool verbatim) {
    if (streams.charset == CallerCharset::Cp437) return n;
    Utf8Encoder& e = streams.encoder;
    std::size_t i = 0;
    if (verbatim) {
        for (; i < n; ++i) NoteVerbatim(e, bytes[i]);
        return n;
    }
    while (i < n) {
        // Text up to the next byte that is translated or starts a sequence, in
        // one sweep; inside a sequence every byte goes as it is.
        if (e.state == EncoderState::Text) {
            i += RunLength(
                bytes + i, n - i,
                [](std::uint64_t w) { return byte_words::High(w) | byte_words::Equal(w, kEsc); },
                [](std::uint8_t b) { return b < 0x80 && b != kEsc; });
            if (i == n || bytes[i] >= 0x80) return i;
        } else if (e.state == EncoderState::ControlSequence) {
            // Parameters and intermediates leave it inside.
            while (i < n && bytes[i] >= 0x20 && bytes[i] < 0x40) ++i;
            if (i == n) return n;
        }
        Follow(e, bytes[i++]);
    }
    return n;
}

std::size_t TranslateForCaller(const std::uint8_t* bytes, std::size_t n, std::uint8_t* out,
                               std::size_t room, std::size_t* made) {
    *made = 0;
    if (streams.charset == CallerCharset::Cp437 || streams.encoder.state != EncoderState::Text)
        return 0;
    // Upper-half bytes leave the encoder in text: each is one character.
    std::size_t i = 0;
    while (i < n && bytes[i] >= 0x80 && *made + kMaxEncodedBytes <= room)
        *made += Cp437ToUtf8(bytes[i++], out + *made);
    return i;
}

std::size_t DecodeFromCaller(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = in[i];
        if (streams.charset == CallerCharset::Utf8 && !DecodeUtf8(streams.decoder, b, &b)) continue;
        count += FilterReports(b, out + count);
    }
    return count;
}

std::size_t ReleaseHeldInput(std::uint8_t* out) {
    if (streams.reports.heldCount == 0) return 0;
    if (std::chrono::steady_clock::now() - streams.heldSince < kReportHoldTime) return 0;
    return ReleaseHeld(streams.reports, out);
}

void ExpectCursorReports(int count) {
    streams.reportsOwed = count;
    streams.received.clear();
}

int CursorReportsOwed() {
    return streams.reportsOwed;
}

std::optional<CursorReport> TakeCursorReport() {
    if (streams.received.empty()) return std::nullopt;
    CursorReport r = streams.received.front();
    streams.received.pop_front();
    return r;
}

}  // namespace platform
