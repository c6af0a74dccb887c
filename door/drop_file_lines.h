// A text drop file (DOOR32.SYS, DOOR.SYS) as its lines. Each line keeps its own
// line end, so the file can go back to the BBS exactly as it came but for the
// lines the door changes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DropFileLine {
    std::string text;
    std::string end;  // "\r\n", "\n", or "" for a last line without one
};

struct DropFileLines {
    std::vector<DropFileLine> lines;
    std::string tail;  // a DOS end-of-file mark after the last line, kept as it was
};

// No drop file is this long; a bigger one is not a drop file at all.
inline constexpr std::size_t kDropFileMaxBytes = 64 * 1024;

enum class DropFileRead { Ok, Missing, Unreadable, TooLarge };

DropFileRead ReadDropFileLines(const std::string& path, DropFileLines* out);
DropFileLines SplitDropFileLines(std::string_view bytes);
std::string JoinDropFileLines(const DropFileLines& file);

// Line n (from 1) as a text field: blanks trimmed at both ends, cut at a NUL, other
// control characters left out. "" for a line the file does not have.
std::string DropFileText(const DropFileLines& file, std::size_t n);
// Line n as a number: blanks, an optional sign, then digits (what follows them is
// ignored). nullopt for a missing line or one without digits; huge values are held
// at plus or minus kDropFileNumberLimit.
inline constexpr long long kDropFileNumberLimit = 1LL << 40;
std::optional<long long> DropFileNumber(const DropFileLines& file, std::size_t n);
std::optional<long long> ParseDropFileNumber(std::string_view text);
