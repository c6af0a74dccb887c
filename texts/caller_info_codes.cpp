// The Ctrl-F table: information about the caller.
#include <string>
#include <string_view>

#include "records/exit_info_record.h"
#include "records/node_records.h"
#include "records/session.h"
#include "texts/control_codes_internal.h"
#include "texts/dates.h"
#include "util/byte_image.h"

namespace codes {

namespace {

// Codes whose values are right-aligned under a field width.
constexpr std::string_view kCallerRightAligned = "*+?@LMNOPQRSTUV[";

// Format 0 makes FormatDate use the caller's own date format, so the codes F, 4, 5 and 6 all
// follow that setting. A stored date it rejects shows as the word Invalid.
std::string Date(TextField<ExitInfoImage> field) {
    return FormatDate(Get(Info(), field), 0);
}

// The words are language texts 117 for on and 118 for off. LanguageText also carries out the
// entry's colour code, so a switch code can change the current colour as well as give a word.
std::string OnOff(bool on) {
    return LanguageText(on ? 117 : 118);
}

// Bits count from 0 at the low end: with 0x0C stored, bits 2 and 3 give true and bit 1 gives
// false.
bool Bit(U8Field<ExitInfoImage> field, int bit) {
    return (Get(Info(), field) >> bit) & 1;
}

// Whole-number ratio; a divisor of 0 (a count of -1 in a damaged record) gives 0.
std::string Ratio(I32Field<ExitInfoImage> top, I32Field<ExitInfoImage> bottom) {
    // Adding 1 keeps a caller with no uploads from dividing by zero: 20 downloads over 4 uploads
    // give 20 / 5 = 4, and over 0 uploads give 20. The sum is made in 64 bits because a count of
    // INT32_MAX would overflow in 32.
    std::int64_t divisor = static_cast<std::int64_t>(Get(Info(), bottom)) + 1;
    if (divisor == 0) return Number(0);
    return Number(Get(Info(), top) / divisor);
}

// A protocol key of 0 means none: nothing rather than a NUL on the line.
std::string ProtocolKey() {
    auto key = static_cast<char>(Get(Info(), exitinfo::userDefaultProtocol));
    return key == '\0' ? std::string() : std::string(1, key);
}

std::string ForwardingName() {
    std::string forward = Get(Info(), exitinfo::userForwardTo);
    return forward.empty() ? LanguageText(489) : forward;
}

}  // namespace

// CallerInfoCode calls this once the code character has arrived. The values come back as stored:
// replacing control characters and fitting the field width are left to the caller of this
// function.
std::string CallerInfoValue(char code) {
    using namespace exitinfo;
    // clang-format off
    switch (code) {
        case 'A': return Get(Info(), userName);
        case 'B': return Get(Info(), userLocation);
        case 'C': return "Unknown";
        case 'D': return Get(Info(), userDataPhone);
        case 'E': return Get(Info(), userVoicePhone);
        case 'G': return Get(Info(), userLastTime);
        case 'W': return CallerFirstName();
        case '3': return Get(Info(), userHandle);
        case '$': return Get(Info(), userAddress1);
        case '%': return Get(Info(), userAddress2);
        case '&': return Get(Info(), userAddress3);
        case '!': return ProtocolKey();
        case '>': return ForwardingName();
        case '\\': return Get(session.languageEntry, languagera::name);
        case ']': return Get(Info(), userComment);
        // Unlike the plain record fields, the two group names cost a file read on each use. They
        // are empty for group 0 or an unreadable file, while * and + still show the group numbers.
        case '#': return GroupName('F', Get(Info(), userFileGroup));
        case ')': return GroupName('M', Get(Info(), userMsgGroup));

        case 'L': return Number(Get(Info(), userCredit));
        case 'M': return Number(Get(Info(), userMsgsPosted));
        case 'N': return Number(Get(Info(), userLastRead));
        case 'O': return Number(Get(Info(), userSecurity));
        case 'P': return Number(Get(Info(), userCalls));
        case 'Q': return Number(Get(Info(), userUploads));
        case 'R': return Number(Get(Info(), userUploadsK));
        case 'S': return Number(Get(Info(), userDownloads));
        case 'T': return Number(Get(Info(), userDownloadsK));
        case 'U': return Number(Get(Info(), userElapsed));
        case 'V': return Number(Get(Info(), userScreenLength));
        case '[': return Number(Get(Info(), downloadLimit));
        case '*': return Number(Get(Info(), userFileGroup));
        case '+': return Number(Get(Info(), userMsgGroup));
        case '?': return Ratio(userDownloads, userUploads);
        case '@': return Ratio(userDownloadsK, userUploadsK);

        case 'H': return FlagSetText(Get(Info(), userFlagsA));
        case 'I': return FlagSetText(Get(Info(), userFlagsB));
        case 'J': return FlagSetText(Get(Info(), userFlagsC));
        case 'K': return FlagSetText(Get(Info(), userFlagsD));
        case 'F': return Date(userLastDate);
        case '4': return Date(userFirstDate);
        case '5': return Date(userBirthDate);
        case '6': return Date(userSubDate);
        // The code order does not follow the bit order: X, Y and Z test bits 3, 2 and 1. Check the
        // bit number itself when changing an entry.
        case 'X': return OnOff(Bit(userAttribute, 3));
        case 'Y': return OnOff(Bit(userAttribute, 2));
        case 'Z': return OnOff(Bit(userAttribute, 1));
        case '0': return OnOff(Bit(userAttribute, 6));
        case '1': return OnOff(Bit(userAttribute, 7));
        case '2': return OnOff(Bit(userAttribute2, 0));
        case '8': return OnOff(Bit(userAttribute2, 1));
        case ';': return OnOff(Bit(userAttribute2, 2));
        case '(': return OnOff(Bit(userAttribute2, 7));
        // Forwarding has no bit of its own here: it counts as on when a name is stored, the same
        // test ForwardingName uses.
        case '=': return OnOff(!Get(Info(), userForwardTo).empty());
        // The stored format is an offset into consecutive language texts, so format 1 shows text
        // 477 and format 3 text 479.
        case '<': return LanguageText(static_cast<std::uint16_t>(476 + Get(Info(), userDateFormat)));
        case '\'': return LanguageText(static_cast<std::uint16_t>(651 + Get(Info(), userSex)));
        default: return {};
    }
    // clang-format on
}

// The set has to match the cases above that return Number or Ratio. A numeric code left out of it
// would be padded on the right like a name.
bool CallerInfoRightAligned(char code) {
    return In(code, kCallerRightAligned);
}

}  // namespace codes
