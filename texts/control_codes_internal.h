// What the pieces of the text control codes share among themselves: the
// dispatcher (control_codes.cpp), the backquote codes, the Ctrl-F and Ctrl-K
// tables and the files those tables read. Not for use outside texts/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/session.h"
#include "util/text.h"

namespace codes {

inline constexpr char kBackquote = '`';
// First character of the placeholder-first pending buffers.
inline constexpr char kPlaceholder = 'x';

inline bool In(char ch, std::string_view set) {
    return set.find(ch) != std::string_view::npos;
}

inline std::uint8_t Low8(std::int64_t n) {
    return static_cast<std::uint8_t>(n & 0xFF);
}

inline bool IsControlChar(char ch) {
    auto b = static_cast<std::uint8_t>(ch);
    return b < 0x20 || b == 0x7F;
}

inline const ExitInfoImage& Info() {
    return session.exitInfo;
}

// A number as the tables show it: decimal, and "0" for a negative value.
inline std::string Number(std::int64_t n) {
    return IntToText(static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX)));
}

// --- Backquote codes (backquote_codes.cpp) ----------------------------------------

// One character of a backquote code collected in `code`; returns what is
// written in its place.
std::string CollectBackquote(std::string& code, char ch);
// A language text with its colour code carried out; only the words come back.
std::string LanguageText(std::uint16_t number);

// --- Files the codes read (code_files.cpp) --------------------------------------

// Word 0 lowest, 1 highest, 2 total message number of MsgInfo.Bbs.
std::int32_t MsgInfoWord(int index);
// Whole caller records in Users.Bbs.
std::int32_t UserRecordCount();
// `kind` is 'F' (file groups) or 'M' (message groups); groups count from 1.
std::string GroupName(char kind, std::uint16_t group);

// --- The two tables (system_info_codes.cpp, caller_info_codes.cpp) ------------------
// `code` is already in upper case. A code in neither table has the empty value.

std::string SystemInfoValue(char code);
bool SystemInfoRightAligned(char code);
std::string CallerInfoValue(char code);
bool CallerInfoRightAligned(char code);

}  // namespace codes
