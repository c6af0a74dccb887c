// The answers of the caller's terminal to a cursor position request
// (ESC "[" row ";" column "R"), picked out of his input so that they never
// become keys. The filter holds back what may be the start of a report and lets
// it go as keys as soon as it turns out to be something else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

struct CursorReport {
    int row = 0;
    int column = 0;
};

enum class ReportState : std::uint8_t {
    Idle,          // nothing held
    AfterEsc,      // ESC held
    AfterBracket,  // ESC "[" held
    Row,           // digits of the row
    Column,        // ";" and digits of the column
};

inline constexpr std::size_t kReportHeldMax = 16;
// Rows and columns beyond this many digits are no terminal's answer.
inline constexpr int kReportMaxDigits = 4;

struct CursorReportFilter {
    ReportState state = ReportState::Idle;
    std::array<std::uint8_t, kReportHeldMax> held{};
    std::size_t heldCount = 0;
    int row = 0;
    int column = 0;
    int digits = 0;
};

// Feeds one byte. What is not (or no longer) a report goes to `out`, held bytes
// first; returns how many (at most kReportHeldMax). A complete report is stored
// in *report.
std::size_t FilterCursorReport(CursorReportFilter& f, std::uint8_t b, std::uint8_t* out,
                               std::optional<CursorReport>* report);
// Gives up on what is held: it goes to `out` as it came; returns how many.
std::size_t ReleaseHeld(CursorReportFilter& f, std::uint8_t* out);

}  // namespace platform
