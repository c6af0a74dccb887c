/*
 * Composes the sysop's status pages as two lines of text and draws them on the bottom rows of the
 * local screen. ShowStatusPage has BuildPage pick a builder, writes the result over the full
 * width, fits the application's window around it and stores the page number in session.exitInfo.
 * The builders only read session data and return text; they draw nothing. The session watch
 * overwrites some fields of pages 1 and 4 in place, so their columns have to agree with the ones
 * it uses.
 */
#include "supervision/status_line.h"

#include <string>

#include "door/node_files.h"
#include "door/session.h"
#include "platform/screen.h"
#include "texts/dates.h"
#include "util/local_screen.h"
#include "util/text.h"

const std::string_view statusHelpLine1 =
    "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
// In code page 437 \x18 and \x19 are the up and down arrows. The hyphen after each also ends the
// hex escape, which would otherwise take in a following hex digit.
const std::string_view statusHelpLine2 =
    "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats";

namespace {

constexpr std::size_t kWidth = 80;
// The page that stands for no status line: its rows are blanked and handed back to the
// application.
constexpr int kOffPage = 10;
constexpr std::uint8_t kOffColour = 7;

const char* const kPagingWords[2] = {"OFF", "ON"};

// Page 6 and the labels of page 7 are this door's own.
constexpr std::string_view kAboutLine1 = "Fortuinvenster - a scratch-card door for RemoteAccess";
constexpr std::string_view kAboutLine2 = "Sysop: F1-F10 status pages, F9 for the hot keys";
constexpr std::string_view kNoEmsiLabel = "No EMSI session";
constexpr std::string_view kEmsiSoftwareLabel = "EMSI software: ";
constexpr std::string_view kEmsiRequestsLabel = "EMSI requests: ";

struct PageLines {
    std::string line1;
    std::string line2;
};

// Every step keeps the line within the screen width, so a long field pushes
// the next one along but never past column 80.
void Add(std::string& line, std::string_view text) {
    line += text;
    if (line.size() > kWidth) line.resize(kWidth);
}
// A line already at or past column n is left as it is, so the column is a minimum and not a fixed
// place.
void PadTo(std::string& line, std::size_t n) {
    if (line.size() < n) line.append(n - line.size(), ' ');
}
void CutAt(std::string& line, std::size_t n) {
    if (line.size() > n) line.resize(n);
}
std::string Num(std::int32_t value) {
    return IntToText(value);
}

const ExitInfoImage& Info() {
    return session.exitInfo;
}

PageLines SummaryPage() {
    const ExitInfoImage& x = Info();
    PageLines p;
    std::string& a = p.line1;
    Add(a, Get(x, exitinfo::userName));
    std::string location = Get(x, exitinfo::userLocation);
    // DOOR32.SYS has no location at all: "Jan at 38400 bps", not "Jan of  at".
    if (session.bbsKind == BbsKind::RemoteAccess || !location.empty()) {
        Add(a, " of ");
        Add(a, location);
    }
    Add(a, " at ");
    Add(a, Num(Get(x, exitinfo::baudRate)));
    if (Get(x, exitinfo::errorFreeConnect)) {
        std::string suffix = modemra::ErrorFreeSuffix(session.modemRa);
        // The slash is added only if the suffix does not bring its own: "ARQ" and "/ARQ" both give
        // "14400/ARQ".
        if (suffix.empty() || suffix[0] != '/') Add(a, "/");
        Add(a, suffix);
    }
    Add(a, " bps");
    if (Get(x, exitinfo::emsiSession)) {
        // Cutting at 50 and padding to 51 leaves at least one blank before the marker. Its six
        // characters then end at 57, just inside the next cut.
        CutAt(a, 50);
        PadTo(a, 51);
        Add(a, "[EMSI]");
    }
    // The cut guarantees that the paging field starts at column 58 however long the name and
    // location are. Even "[PAGE OFF]" then ends at 68, before the line number at 69.
    CutAt(a, 57);
    PadTo(a, 58);
    Add(a, "[PAGE ");
    Add(a, kPagingWords[SysopPageable() ? 1 : 0]);
    Add(a, "]");
    PadTo(a, 69);
    Add(a, "[Line:");
    Add(a, PadLeft(Num(session.nodeNumber), 2));
    Add(a, "]");

    std::string& b = p.line2;
    Add(b, "Security: ");
    // Five places hold the largest 16-bit level, 65535. With 10 for the label and 7 for " Time: "
    // the minutes start at column 22, where DrawPageOneFields overwrites them; a change of width
    // here must be made there too.
    Add(b, PadRight(Num(Get(x, exitinfo::userSecurity)), 5));
    Add(b, " Time: ");
    Add(b, Num(Get(x, exitinfo::timeLimit)));
    Add(b, " mins ");
    if (Get(x, exitinfo::sysopNext)) {
        PadTo(b, 38);
        Add(b, "[SN]");
    }
    // RIP is shown in place of the ANSI and AVATAR markers, not next to them.
    if (Get(x, exitinfo::ripGraphics)) {
        PadTo(b, 43);
        Add(b, "[RIP]");
    } else {
        if (session.ansiEnabled) {
            PadTo(b, 43);
            Add(b, "[ANSI]");
        }
        if (session.avatarEnabled) {
            PadTo(b, 50);
            Add(b, "[AVT]");
        }
    }
    // Columns 56 to 67 stay blank for the "[WANTS CHAT]" marker, which is written over the
    // finished line.
    PadTo(b, 69);
    Add(b, "[F9]=Help");
    return p;
}

// Gives a field of 22 to 29 characters. With the 8-character labels, a phone number of up to 14
// characters keeps the next field at column 22; a longer one pushes it along, and anything past 21
// characters is dropped.
std::string PhoneField(std::string_view label, std::string_view phone) {
    std::string field(label);
    field += phone;
    PadTo(field, 22);
    CutAt(field, 29);
    return field;
}

PageLines CallerPage() {
    const ExitInfoImage& x = Info();
    PageLines p;
    Add(p.line1, PhoneField("Voice#: ", Get(x, exitinfo::userVoicePhone)));
    Add(p.line1, "Last Call    : ");
    Add(p.line1, Get(x, exitinfo::userLastTime));
    Add(p.line1, " on ");
    Add(p.line1, FormatDate(Get(x, exitinfo::userLastDate), 4));
    Add(p.line1, "  First Call : ");
    Add(p.line1, FormatDate(Get(x, exitinfo::userFirstDate), 4));

    Add(p.line2, PhoneField("Data #: ", Get(x, exitinfo::userDataPhone)));
    Add(p.line2, "Times Called : ");
    Add(p.line2, Num(Get(x, exitinfo::userCalls)));
    PadTo(p.line2, 47);
    Add(p.line2, "Age : ");
    Add(p.line2, Num(CallerAge()));
    PadTo(p.line2, 58);
    Add(p.line2, "Birthdate : ");
    Add(p.line2, FormatDate(Get(x, exitinfo::userBirthDate), 4));
    return p;
}

PageLines TransferPage() {
    const ExitInfoImage& x = Info();
    PageLines p;
    Add(p.line1, "UpLoads: ");
    Add(p.line1, Num(Get(x, exitinfo::userUploadsK)));
    Add(p.line1, "k, ");
    Add(p.line1, Num(Get(x, exitinfo::userUploads)));
    Add(p.line1, " files");
    // "UpLoads: 12345k, 678 files" is 26 characters long, so six blanks follow; larger totals move
    // the downloads to the right.
    PadTo(p.line1, 32);
    Add(p.line1, "Downloads: ");
    Add(p.line1, Num(Get(x, exitinfo::userDownloadsK)));
    Add(p.line1, "k, ");
    Add(p.line1, Num(Get(x, exitinfo::userDownloads)));
    Add(p.line1, " files");

    Add(p.line2, "Flags: (A):");
    Add(p.line2, FlagSetText(Get(x, exitinfo::userFlagsA)));
    Add(p.line2, "  (B):");
    Add(p.line2, FlagSetText(Get(x, exitinfo::userFlagsB)));
    Add(p.line2, "  (C):");
    Add(p.line2, FlagSetText(Get(x, exitinfo::userFlagsC)));
    Add(p.line2, "  (D):");
    Add(p.line2, FlagSetText(Get(x, exitinfo::userFlagsD)));
    return p;
}

PageLines SystemPage() {
    const ExitInfoImage& x = Info();
    PageLines p;
    Add(p.line1, "Last Caller: ");
    Add(p.line1, Get(x, exitinfo::lastCaller));
    Add(p.line1, "    Total System Calls : ");
    Add(p.line1, Num(Get(x, exitinfo::systemTotalCalls)));
    // DrawClock rewrites the time at column 67 without rebuilding the page, so the two columns
    // must stay equal.
    PadTo(p.line1, 67);
    Add(p.line1, "[Time:");
    Add(p.line1, TimeNow());
    Add(p.line1, "]");

    // Only status 1 shows the event's time and error level; any other value reads as no event.
    if (Get(x, exitinfo::eventStatus) == 1) {
        Add(p.line2, "Next Event: ");
        Add(p.line2, Get(x, exitinfo::eventStartTime));
        Add(p.line2, ", ");
        Add(p.line2, "errlvl: ");
        Add(p.line2, Num(Get(x, exitinfo::eventErrorLevel)));
    } else {
        Add(p.line2, "Next Event: none, errlvl: 0");
    }
    // Trimmed first, so a comment made of blanks does not leave an empty "Com:" label.
    std::string comment = Trim(Get(x, exitinfo::userComment));
    if (!comment.empty()) {
        Add(p.line2, ", Com: ");
        Add(p.line2, comment);
    }
    return p;
}

PageLines MessagePage() {
    const ExitInfoImage& x = Info();
    PageLines p;
    Add(p.line1, "Msgs posted    : ");
    Add(p.line1, Num(Get(x, exitinfo::userMsgsPosted)));
    PadTo(p.line1, 29);
    Add(p.line1, "Highread : ");
    Add(p.line1, Num(Get(x, exitinfo::userLastRead)));
    std::string language = Get(session.languageEntry, languagera::name);
    // Right-aligns the language name to end at column 65: a name of 5 characters starts at 60. The
    // test keeps the unsigned subtraction from wrapping to a huge padding.
    if (language.size() < 65) PadTo(p.line1, 65 - language.size());
    Add(p.line1, language);
    PadTo(p.line1, 67);
    Add(p.line1, "Group : ");
    Add(p.line1, Num(Get(x, exitinfo::userGroup)));

    Add(p.line2, "Netmail credit : ");
    Add(p.line2, Num(Get(x, exitinfo::userCredit)));
    PadTo(p.line2, 29);
    Add(p.line2, "Handle   : ");
    Add(p.line2, Get(x, exitinfo::userHandle));
    return p;
}

// A text of 10 characters gets 35 blanks before it. The text may have at most 81 characters, since
// beyond that the unsigned subtraction wraps.
std::string Centred(std::string_view text) {
    std::string line(40 - text.size() / 2, ' ');
    Add(line, text);
    return line;
}

PageLines AboutPage() {
    return {Centred(kAboutLine1), Centred(kAboutLine2)};
}

PageLines EmsiPage() {
    const ExitInfoImage& x = Info();
    PageLines p;
    if (!Get(x, exitinfo::emsiSession)) {
        Add(p.line1, kNoEmsiLabel);
        return p;
    }
    std::string software = Get(x, exitinfo::emsiSoftware);
    Add(p.line1, kEmsiSoftwareLabel);
    Add(p.line1, software);
    std::string lastWord;
    // The last word of a name with blanks moves to the second line. "Foo Bar 2.0" leaves "Foo Bar
    // " above and puts "2.0" below, while a single word stays whole on the first line.
    if (software.find(' ') != std::string::npos) {
        // The label itself ends in a blank, so the search finds one even if the cut at 80 removed
        // the blanks of the name.
        std::size_t blank = p.line1.rfind(' ');
        lastWord = p.line1.substr(blank + 1);
        p.line1.resize(blank + 1);
    }
    Add(p.line2, kEmsiRequestsLabel);
    Add(p.line2, lastWord);
    std::string requests = Get(x, exitinfo::emsiRequests);
    // Right-aligned to end at column 79, with the same guard against wrapping as the language name
    // on page 5.
    if (requests.size() < 79) PadTo(p.line2, 79 - requests.size());
    Add(p.line2, requests);
    return p;
}

PageLines BuildPage(int page) {
    switch (page) {
        case 1:
            return SummaryPage();
        case 2:
            return CallerPage();
        case 3:
            return TransferPage();
        case 4:
            return SystemPage();
        case 5:
            return MessagePage();
        case 6:
            return AboutPage();
        case 7:
            return EmsiPage();
        case 8:
            return {"   ", "   "};
        case 9:
            return {std::string(statusHelpLine1), std::string(statusHelpLine2)};
        // Page 10 ends up here; its two empty lines become blank rows once ShowStatusPage pads
        // them.
        default:
            return {};
    }
}

// The window follows the page: the status rows are taken from the application
// while a page is shown, and the cursor stays where it was (row 24 or 25 moves
// up to 23).
void FitWindow(int page) {
    // Read before the window changes and set again after it, so the result does not depend on
    // where ScreenWindow leaves the cursor.
    int x = platform::ScreenWhereX();
    int y = platform::ScreenWhereY();
    if (page == kOffPage) {
        platform::ScreenWindow(1, 1, platform::kScreenCols, platform::kScreenRows);
    } else {
        if (y > 23) y = 23;
        platform::ScreenWindow(1, 1, platform::kScreenCols, 23);
    }
    platform::ScreenGotoXY(x, y);
}

}  // namespace

std::uint8_t StatusLineColour() {
    return static_cast<std::uint8_t>(Get(session.configRa, configra::statusForeground) +
                                     16 * Get(session.configRa, configra::statusBackground));
}

std::uint8_t WantsChatColour() {
    return static_cast<std::uint8_t>(Get(session.configRa, configra::chatForeground) +
                                     16 * Get(session.configRa, configra::chatBackground)) |
           0x80;
}

// With page 4 showing, 4 returns at once while 14 draws it again, which is how a caller refreshes
// values that have changed. Numbers outside 1 to 20 are ignored.
void ShowStatusPage(int n) {
    if (n < 1 || n > 20) return;
    int current = Get(session.exitInfo, exitinfo::statusLinePage);
    int page = n > 10 ? n - 10 : n;
    if (n <= 10 && page == current) return;

    PageLines lines = BuildPage(page);
    std::uint8_t saved = platform::localScreen.textAttr;
    platform::localScreen.textAttr = page == kOffPage ? kOffColour : StatusLineColour();
    // Once the line is off, the two rows belong to the application, so asking for page 10 again
    // must not blank what it has written there.
    if (!(page == kOffPage && current == kOffPage)) {
        // Padding to the full width wipes what a longer line of the previous page left behind.
        FastWrite(0, 23, PadRight(lines.line1, kWidth));
        FastWrite(0, 24, PadRight(lines.line2, kWidth));
    }
    // Written after the lines, because the padded second line would cover it. Row and column match
    // those in DrawPageOneFields.
    if (page == 1 && Get(session.exitInfo, exitinfo::wantChat)) {
        platform::localScreen.textAttr = WantsChatColour();
        FastWrite(56, 24, "[WANTS CHAT]");
    }
    platform::localScreen.textAttr = saved;

    FitWindow(page);
    // Stored as 1 to 10, never as the redraw number, because the watch compares it with page
    // numbers and adds the 10 itself.
    Set(session.exitInfo, exitinfo::statusLinePage, static_cast<std::uint8_t>(page));
}

std::uint8_t CallerAge() {
    std::string birth = Get(session.exitInfo, exitinfo::userBirthDate);
    auto part = [&birth](std::size_t pos) {
        // Month, day and year are read from positions 0, 3 and 6. A text too short for a part
        // yields 0 instead of making substr throw, and a month or day of 0 is turned down below.
        return pos < birth.size() ? TextToNumber(birth.substr(pos, 2)) : 0;
    };
    std::int32_t month = part(0);
    std::int32_t day = part(3);
    std::int32_t year = part(6);

    platform::DateTime today = dateTimeSource();
    std::int32_t cy = today.year % 100;
    // A signed two-digit "year" such as "-5" is no year at all.
    if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1 || day > 31 || cy <= year)
        return 0;
    // Counts the birthday as still to come, then adds a year once it is reached. With 70 as birth
    // year and a current year ending in 96 this gives 25, and 26 from the birthday on. The check
    // above leaves cy greater than year, so the result cannot be negative.
    std::int32_t age = cy - year - 1;
    if (today.month > month || (today.month == month && today.day >= day)) ++age;
    return static_cast<std::uint8_t>(age);
}
