/*
 * Recognises a cursor position answer one byte at a time, with all progress kept in the caller's
 * CursorReportFilter. The state picks one handler per byte, which either holds the byte and moves
 * on, completes the report, or falls back to Mismatch. Held bytes leave in their original order,
 * ahead of the byte that broke the pattern. A lone ESC stays held until another byte arrives or
 * ReleaseHeld is called.
 */
#include "platform/link/cursor_reports.h"

#include <cstring>

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

bool IsDigit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}

// No bounds check is needed: the longest prefix is ESC, "[", four digits, ";" and four digits, 11
// bytes against kReportHeldMax of 16.
void Hold(CursorReportFilter& f, std::uint8_t b, ReportState next) {
    f.held[f.heldCount++] = b;
    f.state = next;
}

// Adds a digit to the row or the column; false when the number grows past any
// terminal's answer.
bool AddDigit(CursorReportFilter& f, int& value, std::uint8_t b) {
    // Counted before the value changes, so a fifth digit is refused and the number never passes
    // 9999.
    if (++f.digits > kReportMaxDigits) return false;
    value = value * 10 + (b - '0');
    return true;
}

std::size_t Mismatch(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out);

std::size_t OnIdle(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out) {
    if (b == kEsc) {
        Hold(f, b, ReportState::AfterEsc);
        return 0;
    }
    out[0] = b;
    return 1;
}

std::size_t OnAfterEsc(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out) {
    if (b != '[') return Mismatch(f, b, out);
    Hold(f, b, ReportState::AfterBracket);
    return 0;
}

std::size_t OnAfterBracket(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out) {
    if (!IsDigit(b)) return Mismatch(f, b, out);
    f.row = 0;
    f.digits = 0;
    // Cannot fail, as the digit count was just cleared; the row therefore has at least one digit
    // before ";" is accepted.
    AddDigit(f, f.row, b);
    Hold(f, b, ReportState::Row);
    return 0;
}

std::size_t OnRow(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out) {
    if (b == ';') {
        f.column = 0;
        f.digits = 0;
        Hold(f, b, ReportState::Column);
        return 0;
    }
    if (!IsDigit(b) || !AddDigit(f, f.row, b)) return Mismatch(f, b, out);
    Hold(f, b, ReportState::Row);
    return 0;
}

std::size_t OnColumn(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out,
                     std::optional<CursorReport>* report) {
    // Without the digit count, ESC "[5;R" would pass as a report with column 0; instead its bytes
    // are released.
    if (b == 'R' && f.digits > 0) {
        *report = CursorReport{f.row, f.column};
        // The held bytes are discarded, not copied out: ESC "[12;40R" yields row 12, column 40 and
        // no keys.
        f.heldCount = 0;
        f.state = ReportState::Idle;
        return 0;
    }
    if (!IsDigit(b) || !AddDigit(f, f.column, b)) return Mismatch(f, b, out);
    Hold(f, b, ReportState::Column);
    return 0;
}

// Not a report after all: what was held goes out, and the byte is looked at
// afresh (it may be the ESC of the next report).
std::size_t Mismatch(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out) {
    // Must come before OnIdle, which may hold b in the slot this empties.
    std::size_t n = ReleaseHeld(f, out);
    return n + OnIdle(f, b, out + n);
}

}  // namespace

std::size_t FilterCursorReport(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out,
                               std::optional<CursorReport>* report) {
    switch (f.state) {
        case ReportState::Idle:
            return OnIdle(f, b, out);
        case ReportState::AfterEsc:
            return OnAfterEsc(f, b, out);
        case ReportState::AfterBracket:
            return OnAfterBracket(f, b, out);
        case ReportState::Row:
            return OnRow(f, b, out);
        case ReportState::Column:
            return OnColumn(f, b, out, report);
    }
    return 0;
}

std::size_t ReleaseHeld(CursorReportFilter& f, std::uint8_t* out) {
    std::size_t n = f.heldCount;
    std::memcpy(out, f.held.data(), n);
    f.heldCount = 0;
    f.state = ReportState::Idle;
    return n;
}

}  // namespace platform
