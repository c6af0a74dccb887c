#include "platform/link/charset_probe.h"

#include <string>
#include <string_view>

#include "platform/link/link.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAskPosition = "\x1b[6n";
// U+28FF, a braille pattern: one column wide everywhere, and none of its bytes is
// a C1 control, so a Latin-1 terminal too moves three columns for it.
constexpr std::string_view kProbeCharacter = "\xE2\xA3\xBF";
constexpr int kProbeBytes = static_cast<int>(kProbeCharacter.size());
// Closer to the right edge than this the character could wrap.
constexpr int kLastSafeColumn = 77;

void Send(std::string_view bytes) {
    LinkWriteCommandBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    LinkPoll();
}

std::string Place(const CursorReport& at) {
    return "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
}

// Asks for the cursor position and waits for the answer, until the deadline.
std::optional<CursorReport> AskPosition(Clock::time_point deadline) {
    ExpectCursorReports(1);
    Send(kAskPosition);
    while (CursorReportsOwed() > 0 && LinkCarrier()) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (!LinkReadAhead(left.count())) break;
    }
    return TakeCursorReport();
}

}  // namespace

CallerCharset ProbeCallerCharset(std::chrono::milliseconds wait) {
    if (!LinkIsOpen()) return CallerCharset::Cp437;
    const Clock::time_point deadline = Clock::now() + wait;

    // A terminal that does not answer has printed nothing but, if it knows no
    // ANSI at all, the request; the first screen's clear takes that away.
    std::optional<CursorReport> before = AskPosition(deadline);
    if (!before) return CallerCharset::Cp437;
    if (before->column > kLastSafeColumn) {
        Send("\r");
        before->column = 1;
    }
    Send(kProbeCharacter);
    std::optional<CursorReport> after = AskPosition(deadline);

    // The terminal knows ANSI: the cells the character took are blanked and the
    // cursor goes back where it was.
    int advance = after && after->row == before->row ? after->column - before->column : kProbeBytes;
    if (advance < 1 || advance > kProbeBytes) advance = kProbeBytes;
    Send(Place(*before) + std::string(static_cast<std::size_t>(advance), ' ') + Place(*before));
    return after && after->row == before->row && after->column == before->column + 1
               ? CallerCharset::Utf8
               : CallerCharset::Cp437;
}

}  // namespace platform
