// The Ctrl-K table: system information, and the codes that start a colour, a
// language text or a file display.
#include <string>
#include <string_view>

#include "console/screen_output.h"
#include "records/exit_info_record.h"
#include "records/session.h"
#include "texts/control_codes.h"
#include "texts/control_codes_internal.h"
#include "texts/dates.h"
#include "util/text.h"

namespace codes {

namespace {

// Codes whose values are right-aligned under a field width.
constexpr std::string_view kSystemRightAligned = "12ACDEFHMORW";

// Day 0 of the week is text 251, day 6 is text 257. LanguageText carries out the text's colour
// code on the way, so asking for the name can also change the colour.
std::string WeekdayName() {
    return LanguageText(static_cast<std::uint16_t>(251 + dateTimeSource().dayOfWeek));
}

// Dropping DTR tells a modem to end the call; a local session has no line to drop.
void HangUpLine() {
    if (!session.localMode) controlCodeEffects.setDtr(false);
}

}  // namespace

// Some codes return a value, others act and return the empty string, as an unknown code does, so
// the result alone does not tell them apart.
std::string SystemInfoValue(char code) {
    using namespace exitinfo;
    // clang-format off
    switch (code) {
        case '1': return Number(Get(Info(), userMsgArea));
        case '2': return Number(Get(Info(), userFileArea));
        case 'A': return Number(Get(Info(), systemTotalCalls));
        case 'B': return Get(Info(), lastCaller);
        case 'C': return Number(MsgInfoWord(2));
        case 'D': return Number(MsgInfoWord(0));
        case 'E': return Number(MsgInfoWord(1));
        case 'F': return Number(Get(Info(), numberOfPages));
        case 'G': return WeekdayName();
        case 'H': return Number(UserRecordCount());
        case 'I': return TimeNow(false);
        // DateNow already has the stored layout, and format 0 picks the caller's own: with setting
        // 1, March 15, 1995 shows as "15-03-95 ", trailing space included.
        case 'J': return FormatDate(DateNow(), 0);
        case 'M': return Number(Get(Info(), userElapsed));
        case 'N':
        case 'P': return "00";
        case 'O': return Number(Get(Info(), timeLimit));
        case 'R': return Number(Get(Info(), baudRate));
        // The cut counts letters of the name only, because the colour code is already gone from
        // it.
        case 'S': return CutTo(WeekdayName(), 3);
        case 'V': return Get(Info(), eventStartTime);
        case 'W': return PadLeftWith(IntToText(session.nodeNumber), 2, '0');
        case 'X':
            // While node message text is active the code still yields nothing, but the line stays
            // up; the file display code below is held back in the same way.
            if (!NodeMessageTextActive()) HangUpLine();
            return {};
        // assign drops whatever an earlier unfinished code left, so collecting starts afresh with
        // the placeholder alone.
        case '[': controlCodes.pendingColour.assign(1, kPlaceholder); return {};
        case '\\': ConsoleClrEol(); return {};
        case ']': controlCodes.pendingTextNumber.assign(1, kPlaceholder); return {};
        case '!':
            if (!NodeMessageTextActive()) controlCodes.pendingDisplayName.assign(1, kPlaceholder);
            return {};
        default: return {};
    }
    // clang-format on
}

// The match is exact, so the code must be in upper case here too. N and P are not in the set,
// although their value is digits.
bool SystemInfoRightAligned(char code) {
    return In(code, kSystemRightAligned);
}

}  // namespace codes
