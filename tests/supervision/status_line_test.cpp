/*
 * Checks what ShowStatusPage puts on rows 24 and 25 of the local screen, and the age CallerAge
 * works out from a birth date. The fixture first resets the global session, the screen and the
 * clock, and makes a scratch directory holding PageStat.RA. A test then changes a few session
 * fields, shows a page and compares both rows with 80-column strings built by At. Two
 * parameterised suites run the same steps from tables, one for the layout of page 1 and one for
 * ages. Since the state is global, a test's own changes have to come after SetUp.
 */
#include "supervision/status_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/screen.h"
#include "records/session.h"
#include "support/screen_dump.h"
#include "texts/dates.h"

namespace {

// Follows from the colours set in SetUp: foreground 0 plus 16 times background 7 is 112, or 0x70.
constexpr std::uint8_t kStatusAttr = 0x70;  // black on light grey
// Foreground 14 on background 4, the chat colours from SetUp, with 128 as the blink bit: 14 + 64 +
// 128 = 206.
constexpr std::uint8_t kChatAttr = 14 + 16 * 4 + 128;

// The fourth number is the day of the week, counted from Sunday as 0, so 6 is the Saturday that 15
// June 1996 was; 14 and 30 are the hour and minute.
platform::DateTime fixedNow{1996, 6, 15, 6, 14, 30, 0, 0};
// Reads the variable at the time of the call, so a test can move the clock after SetUp has
// installed this function.
platform::DateTime FixedClock() {
    return fixedNow;
}

// An 80-column line with each text starting at its 1-based column.
std::string At(std::vector<std::pair<int, std::string>> fields) {
    // Starts from 80 blanks because the rows are compared in full: a stray character between two
    // fields fails the test too.
    std::string line(80, ' ');
    // Columns count from 1 and string positions from 0, hence the minus one. The text replaces as
    // many blanks as it is long, so the line stays at 80 only if the text ends by column 80. Where
    // fields overlap, the later one wins.
    for (auto& [column, text] : fields) line.replace(column - 1, text.size(), text);
    return line;
}

// Gives each test the same caller, node, colours and time. Session, screen and clock source are
// globals, so they are set again before each test and nothing carries over from the one before.
class StatusLine : public ::testing::Test {
   protected:
    void SetUp() override {
        session = SessionRecord{};
        ResetLocalScreen();
        // The age tests move this time, so it has to be put back here and not only where it is
        // defined.
        fixedNow = {1996, 6, 15, 6, 14, 30, 0, 0};
        dateTimeSource = FixedClock;
        // The random number keeps test processes that run side by side out of each other's
        // PageStat.RA.
        dir = std::filesystem::temp_directory_path() /
              ("fortuinv-status-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        // The slash is part of the value, because file names are put straight behind it, as the
        // paging-off case below does.
        session.systemDir = dir.string() + "/";
        SetPageStat("3");

        // These four colours are what kStatusAttr and kChatAttr are computed from; change them
        // together.
        Set(session.configRa, configra::statusForeground, 0);
        Set(session.configRa, configra::statusBackground, 7);
        Set(session.configRa, configra::chatForeground, 14);
        Set(session.configRa, configra::chatBackground, 4);

        ExitInfoImage& x = session.exitInfo;
        Set(x, exitinfo::userName, "Jan Jansen");
        Set(x, exitinfo::userLocation, "Utrecht");
        Set(x, exitinfo::baudRate, 2400);
        Set(x, exitinfo::userSecurity, 100);
        Set(x, exitinfo::timeLimit, 60);
        session.nodeNumber = 3;
        session.ansiEnabled = false;
    }
    // Puts the real clock back, so that code run after this fixture does not go on reading the
    // frozen time.
    void TearDown() override {
        dateTimeSource = platform::LocalNow;
        std::filesystem::remove_all(dir);
    }
    // Opening the stream empties an existing file, so a second call replaces the value. Binary
    // mode keeps the CR LF as written. In these tests 3 shows as [PAGE ON] and 2 as [PAGE OFF].
    void SetPageStat(const std::string& value) {
        std::ofstream(dir / "PageStat.RA", std::ios::binary) << value << "\r\n";
    }
    static void ExpectRows(const std::string& line1, const std::string& line2) {
        EXPECT_EQ(ScreenRowText(24), line1);
        EXPECT_EQ(ScreenRowText(25), line2);
    }
    // ASSERT leaves this helper at the first wrong cell, which keeps one wrong colour from giving
    // 160 failures. It ends only the helper; the calling test goes on.
    static void ExpectRowAttrs(std::uint8_t attr) {
        for (int row = 24; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                ASSERT_EQ(ScreenAttrAt(col, row), attr) << col << "," << row;
    }
    std::filesystem::path dir;
};

// Fills nearly all of page 1 at once: the suffix follows the speed directly, giving 2400/ARQ, and
// ANSI and AVATAR each have a column of their own.
TEST_F(StatusLine, SummaryPageFieldsSitInTheirColumnsInTheStatusColour) {
    Set(session.exitInfo, exitinfo::errorFreeConnect, true);
    SetTextAt(session.modemRa, modemra::errorFreeSuffixOffset, 255, "/ARQ");
    session.ansiEnabled = true;
    session.avatarEnabled = true;
    ShowStatusPage(1);
    ExpectRows(
        At({{1, "Jan Jansen of Utrecht at 2400/ARQ bps"}, {59, "[PAGE ON]"}, {70, "[Line: 3]"}}),
        At({{1, "Security: 100   Time: 60 mins"},
            {44, "[ANSI]"},
            {51, "[AVT]"},
            {70, "[F9]=Help"}}));
    ExpectRowAttrs(kStatusAttr);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 1);
}

// One variation of page 1. The setup is a plain function pointer, so its lambda can capture
// nothing and reaches the session only through the global.
struct SummaryCase {
    const char* name;
    void (*setup)();
    std::string line1;
    std::string line2;
};
// The case's name in test output, not its bytes.
void PrintTo(const SummaryCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from the fixture means SetUp has already filled in the standard caller when a case's
// setup runs, so a case lists only its differences.
class SummaryVariants : public StatusLine, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryVariants, Layout) {
    GetParam().setup();
    ShowStatusPage(1);
    ExpectRows(GetParam().line1, GetParam().line2);
}

// The second row for cases whose setup changes neither security, time, graphics nor the sysop-next
// flag.
const std::string kPlainLine2 = At({{1, "Security: 100   Time: 60 mins"}, {70, "[F9]=Help"}});

INSTANTIATE_TEST_SUITE_P(
    StatusLine, SummaryVariants,
    ::testing::Values(
        SummaryCase{"SuffixWithoutSlashGetsOne",
                    [] {
                        // The stored suffix has no slash here, yet the row must read 2400/ARQ, the
                        // same as when the slash is stored.
                        Set(session.exitInfo, exitinfo::errorFreeConnect, true);
                        SetTextAt(session.modemRa, modemra::errorFreeSuffixOffset, 255, "ARQ");
                    },
                    At({{1, "Jan Jansen of Utrecht at 2400/ARQ bps"},
                        {59, "[PAGE ON]"},
                        {70, "[Line: 3]"}}),
                    kPlainLine2},
        SummaryCase{
            "SuffixIgnoredWithoutErrorFreeLink",
            [] { SetTextAt(session.modemRa, modemra::errorFreeSuffixOffset, 255, "/ARQ"); },
            At({{1, "Jan Jansen of Utrecht at 2400 bps"}, {59, "[PAGE ON]"}, {70, "[Line: 3]"}}),
            kPlainLine2},
        SummaryCase{
            "RipShowsOnlyRip",
            [] {
                // All three graphics settings are on, and RIP has to hide the other two markers.
                session.ansiEnabled = true;
                session.avatarEnabled = true;
                Set(session.exitInfo, exitinfo::ripGraphics, true);
            },
            At({{1, "Jan Jansen of Utrecht at 2400 bps"}, {59, "[PAGE ON]"}, {70, "[Line: 3]"}}),
            At({{1, "Security: 100   Time: 60 mins"}, {44, "[RIP]"}, {70, "[F9]=Help"}})},
        SummaryCase{
            "AvatarWithoutAnsi", [] { session.avatarEnabled = true; },
            At({{1, "Jan Jansen of Utrecht at 2400 bps"}, {59, "[PAGE ON]"}, {70, "[Line: 3]"}}),
            At({{1, "Security: 100   Time: 60 mins"}, {51, "[AVT]"}, {70, "[F9]=Help"}})},
        SummaryCase{
            "SysopNextAndPagingOff",
            [] {
                Set(session.exitInfo, exitinfo::sysopNext, true);
                // Writes the file through session.systemDir, since a lambda without captures
                // cannot reach the fixture's dir. It replaces the 3 from SetUp. Node 12 fills both
                // places of the line number, where node 3 leaves a blank before it.
                std::ofstream(session.systemDir + "PageStat.RA") << "2\r\n";
                session.nodeNumber = 12;
            },
            At({{1, "Jan Jansen of Utrecht at 2400 bps"}, {59, "[PAGE OFF]"}, {70, "[Line:12]"}}),
            At({{1, "Security: 100   Time: 60 mins"}, {39, "[SN]"}, {70, "[F9]=Help"}})},
        SummaryCase{"EmsiCutsTheLongNameAt50",
                    [] {
                        // The name takes 35 columns and " of " brings it to 39, so 11 characters
                        // of the town fit before column 50. [EMSI] then starts in column 52.
                        Set(session.exitInfo, exitinfo::userName,
                            "Johannes Hendrikus van der Berg-Smi");
                        Set(session.exitInfo, exitinfo::userLocation, "Hoogezand-Sappemeer");
                        Set(session.exitInfo, exitinfo::emsiSession, true);
                    },
                    At({{1, "Johannes Hendrikus van der Berg-Smi of Hoogezand-S"},
                        {52, "[EMSI]"},
                        {59, "[PAGE ON]"},
                        {70, "[Line: 3]"}}),
                    kPlainLine2},
        SummaryCase{"LongLineWithoutEmsiCutAt57",
                    [] {
                        // The same text is 58 characters before the speed is even added. Without
                        // the EMSI marker it may run to column 57, so just the last letter of the
                        // town and the speed fall off.
                        Set(session.exitInfo, exitinfo::userName,
                            "Johannes Hendrikus van der Berg-Smi");
                        Set(session.exitInfo, exitinfo::userLocation, "Hoogezand-Sappemeer");
                    },
                    At({{1, "Johannes Hendrikus van der Berg-Smi of Hoogezand-Sappemee"},
                        {59, "[PAGE ON]"},
                        {70, "[Line: 3]"}}),
                    kPlainLine2},
        SummaryCase{
            "WideNumbersPushTheNextFieldAlong",
            [] {
                // 65535 is the largest 16-bit level. The level has five places, so Time starts in
                // column 17 for 100 and for 65535 alike; 1440 minutes moves the end of the text
                // from column 29 to 31.
                Set(session.exitInfo, exitinfo::userSecurity, 65535);
                Set(session.exitInfo, exitinfo::timeLimit, 1440);
            },
            At({{1, "Jan Jansen of Utrecht at 2400 bps"}, {59, "[PAGE ON]"}, {70, "[Line: 3]"}}),
            At({{1, "Security: 65535 Time: 1440 mins"}, {70, "[F9]=Help"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker is 12 characters, columns 57 to 68. The cells on either side, 56 and 69, are checked
// to show that the chat colour does not spill over.
TEST_F(StatusLine, WantsChatMarkerBlinksInItsOwnColourOnPageOneOnly) {
    Set(session.exitInfo, exitinfo::wantChat, true);
    ShowStatusPage(1);
    EXPECT_EQ(ScreenRowText(25, 57, 68), "[WANTS CHAT]");
    for (int col = 57; col <= 68; ++col) EXPECT_EQ(ScreenAttrAt(col, 25), kChatAttr);
    EXPECT_EQ(ScreenAttrAt(56, 25), kStatusAttr);
    EXPECT_EQ(ScreenAttrAt(69, 25), kStatusAttr);

    ShowStatusPage(2);
    EXPECT_EQ(ScreenRowText(25).find("WANTS"), std::string::npos);
}

// Dates are stored as month-day-year and shown as day-month-year with the month's name. The
// caller's birthday, 31 December 1960, has not come round by 15 June 1996, so the age is 35 and
// not 36.
TEST_F(StatusLine, CallerPage) {
    ExitInfoImage& x = session.exitInfo;
    Set(x, exitinfo::userVoicePhone, "030-1234567");
    Set(x, exitinfo::userDataPhone, "030-7654321");
    Set(x, exitinfo::userLastTime, "20:15");
    Set(x, exitinfo::userLastDate, "12-24-95");
    Set(x, exitinfo::userFirstDate, "01-02-93");
    Set(x, exitinfo::userBirthDate, "12-31-60");
    Set(x, exitinfo::userCalls, 42);
    ShowStatusPage(2);
    ExpectRows(At({{1, "Voice#: 030-1234567"},
                   {23, "Last Call    : 20:15 on 24-Dec-95  First Call : 02-Jan-93"}}),
               At({{1, "Data #: 030-7654321"},
                   {23, "Times Called : 42"},
                   {48, "Age : 35"},
                   {59, "Birthdate : 31-Dec-60"}}));
}

// The last and first call dates are never set here, and they show as Invalid just like the
// unreadable birth date. Invalid is padded to the nine places of a date such as 24-Dec-95, so
// First Call keeps its column.
TEST_F(StatusLine, CallerPageWithBadDates) {
    Set(session.exitInfo, exitinfo::userBirthDate, "garbage!");
    ShowStatusPage(2);
    ExpectRows(At({{1, "Voice#:"}, {23, "Last Call    :  on Invalid    First Call : Invalid"}}),
               At({{1, "Data #:"},
                   {23, "Times Called : 0"},
                   {48, "Age : 0"},
                   {59, "Birthdate : Invalid"}}));
}

// Flags are drawn lowest bit first: 5 has bits 0 and 2 set and gives X-X-----, while 0x80 has only
// bit 7 and gives -------X. Group C is left unset and shows eight dashes.
TEST_F(StatusLine, TransferPage) {
    ExitInfoImage& x = session.exitInfo;
    Set(x, exitinfo::userUploadsK, 1000);
    Set(x, exitinfo::userUploads, 12);
    Set(x, exitinfo::userDownloadsK, 2500);
    Set(x, exitinfo::userDownloads, 40);
    Set(x, exitinfo::userFlagsA, 5);
    Set(x, exitinfo::userFlagsB, 0xFF);
    Set(x, exitinfo::userFlagsD, 0x80);
    ShowStatusPage(3);
    ExpectRows(At({{1, "UpLoads: 1000k, 12 files"}, {33, "Downloads: 2500k, 40 files"}}),
               At({{1, "Flags: (A):X-X-----  (B):XXXXXXXX  (C):--------  (D):-------X"}}));
}

// The comment is stored with blanks on both sides and must appear trimmed. The time comes from the
// frozen clock, 14:30.
TEST_F(StatusLine, SystemPageWithEventAndComment) {
    ExitInfoImage& x = session.exitInfo;
    Set(x, exitinfo::lastCaller, "Piet Pieters");
    Set(x, exitinfo::systemTotalCalls, 12345);
    Set(x, exitinfo::eventStatus, 1);
    Set(x, exitinfo::eventStartTime, "03:00");
    Set(x, exitinfo::eventErrorLevel, 5);
    Set(x, exitinfo::userComment, "  Good caller  ");
    ShowStatusPage(4);
    ExpectRows(
        At({{1, "Last Caller: Piet Pieters    Total System Calls : 12345"}, {68, "[Time:14:30]"}}),
        At({{1, "Next Event: 03:00, errlvl: 5, Com: Good caller"}}));
}

// Status 2 shows no event, where status 1 above showed its time. A comment of blanks only drops
// the whole Com: part, not just its text.
TEST_F(StatusLine, SystemPageWithoutEvent) {
    Set(session.exitInfo, exitinfo::eventStatus, 2);
    Set(session.exitInfo, exitinfo::userComment, "   ");
    ShowStatusPage(4);
    EXPECT_EQ(ScreenRowText(25), At({{1, "Next Event: none, errlvl: 0"}}));
}

// The name is aligned on its right end: ten letters ending in column 65 start in column 56.
TEST_F(StatusLine, MessagePageEndsTheLanguageNameInColumn65) {
    ExitInfoImage& x = session.exitInfo;
    Set(x, exitinfo::userMsgsPosted, 17);
    Set(x, exitinfo::userLastRead, 300);
    Set(x, exitinfo::userGroup, 2);
    Set(x, exitinfo::userCredit, 50);
    Set(x, exitinfo::userHandle, "JJ");
    Set(session.languageEntry, languagera::name, "Nederlands");
    ShowStatusPage(5);
    ExpectRows(At({{1, "Msgs posted    : 17"},
                   {30, "Highread : 300"},
                   {56, "Nederlands"},
                   {68, "Group : 2"}}),
               At({{1, "Netmail credit : 50"}, {30, "Handle   : JJ"}}));
}

// The first text has 53 characters, which leaves 27 blanks: 14 go to the left and 13 to the right,
// so it starts in column 15. The second has 47 and starts in column 18.
TEST_F(StatusLine, AboutPageIsCentred) {
    ShowStatusPage(6);
    ExpectRows(At({{15, "Fortuinvenster - a scratch-card door for RemoteAccess"}}),
               At({{18, "Sysop: F1-F10 status pages, F9 for the hot keys"}}));
}

TEST_F(StatusLine, EmsiPage) {
    ShowStatusPage(7);
    ExpectRows(At({{1, "No EMSI session"}}), std::string(80, ' '));

    Set(session.exitInfo, exitinfo::emsiSession, true);
    Set(session.exitInfo, exitinfo::emsiSoftware, "FrontDoor 2.12");
    Set(session.exitInfo, exitinfo::emsiRequests, "FREQ");
    // Page 7 is already showing, so asking for 7 again would draw nothing; 17 is the same page
    // with a forced redraw.
    ShowStatusPage(17);
    // The software's last word moves to the second line; the requests end in column 79.
    ExpectRows(At({{1, "EMSI software: FrontDoor"}}),
               At({{1, "EMSI requests: 2.12"}, {76, "FREQ"}}));

    // With a single word there is nothing to split off, so the name stays whole on the first line.
    Set(session.exitInfo, exitinfo::emsiSoftware, "Mailer");
    ShowStatusPage(17);
    ExpectRows(At({{1, "EMSI software: Mailer"}}), At({{1, "EMSI requests:"}, {76, "FREQ"}}));
}

TEST_F(StatusLine, EmptyBarAndHelpPage) {
    ShowStatusPage(8);
    ExpectRows(std::string(80, ' '), std::string(80, ' '));
    ExpectRowAttrs(kStatusAttr);

    ShowStatusPage(9);
    // The lengths are pinned because the rows below are padded with blanks, which would hide a
    // blank added to or lost from the end of a help text. Bytes 0x18 and 0x19 are the up and down
    // arrows of the PC character set.
    EXPECT_EQ(statusHelpLine1.size(), 73u);
    EXPECT_EQ(statusHelpLine2.size(), 79u);
    ExpectRows(
        At({{1, "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS"}}),
        At({{6, "[S]ecurity [O]verride Paging"},
            {36, "\x18-Inc Time"},
            {47, "\x19-Dec Time"},
            {59, "[F1]-[F7]=Extra Stats"}}));
}

// Page 10 switches the bar off: the rows get attribute 7 instead of the status colour, and the
// window grows back to row 25. The page number is still recorded.
TEST_F(StatusLine, PageTenBlanksInLightGreyAndFreesTheWholeScreen) {
    ShowStatusPage(1);
    ShowStatusPage(10);
    ExpectRows(std::string(80, ' '), std::string(80, ' '));
    ExpectRowAttrs(7);
    EXPECT_EQ(platform::localScreen.winBottom, 25);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 10);

    // Already off: nothing is drawn again, even when forced.
    platform::CellAt(1, 24).ch = 'X';
    ShowStatusPage(10);
    ShowStatusPage(20);
    EXPECT_EQ(platform::CellAt(1, 24).ch, 'X');
}

TEST_F(StatusLine, SamePageIsOnlyRedrawnWhenForced) {
    ShowStatusPage(1);
    // A mark written straight into the screen cell shows whether a redraw took place: it survives
    // the second call for page 1, and 11 writes the J of the caller's name over it.
    platform::CellAt(1, 24).ch = 'X';
    ShowStatusPage(1);
    EXPECT_EQ(platform::CellAt(1, 24).ch, 'X');
    ShowStatusPage(11);
    EXPECT_EQ(platform::CellAt(1, 24).ch, 'J');
}

TEST_F(StatusLine, ValuesOutsideOneToTwentyDoNothing) {
    // 0 and 21 lie just outside the accepted range. The page number has to stay at the 0 it has
    // after the reset, so a rejected value is not stored either.
    for (int n : {0, -1, 21, 255}) {
        ShowStatusPage(n);
        EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 0) << n;
        EXPECT_EQ(ScreenRowText(24), std::string(80, ' ')) << n;
    }
}

TEST_F(StatusLine, WindowFollowsThePageAndTheCursorLeavesTheStatusRows) {
    platform::localScreen.textAttr = 0x1E;
    // Row 25 is about to become part of the bar, so the cursor has to move up to 23, the last free
    // row, in the same column. The text colour must come back as it was before the drawing.
    platform::ScreenGotoXY(17, 25);
    ShowStatusPage(3);
    EXPECT_EQ(platform::localScreen.winTop, 1);
    EXPECT_EQ(platform::localScreen.winBottom, 23);
    EXPECT_EQ(platform::localScreen.curX, 17);
    EXPECT_EQ(platform::localScreen.curY, 23);
    EXPECT_EQ(platform::localScreen.textAttr, 0x1E);

    // Row 12 is inside the window before and after, so the cursor keeps its place when the bar
    // goes away.
    platform::ScreenGotoXY(5, 12);
    ShowStatusPage(10);
    EXPECT_EQ(platform::localScreen.winBottom, 25);
    EXPECT_EQ(platform::localScreen.curX, 5);
    EXPECT_EQ(platform::localScreen.curY, 12);
    EXPECT_EQ(platform::localScreen.textAttr, 0x1E);
}

// The date of today belongs to the case, because the outcome turns on the order of the two dates
// within the year.
struct AgeCase {
    const char* birth;
    platform::DateTime today;
    int age;
};
// The case's name in test output, not its bytes.
void PrintTo(const AgeCase& c, std::ostream* os) {
    *os << "born " << c.birth << ", age " << c.age;
}

class CallerAgeCases : public StatusLine, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(CallerAgeCases, Age) {
    Set(session.exitInfo, exitinfo::userBirthDate, GetParam().birth);
    // Has to follow SetUp, which sets the clock to the standard time.
    fixedNow = GetParam().today;
    EXPECT_EQ(CallerAge(), GetParam().age) << GetParam().birth;
}

// The first rows stand on both sides of a birthday: born 12-31-60, the caller is 29 on 30 December
// 1990 and 30 a day later. Then come the two-digit years, and last the dates that must give 0: a
// month of 13 or 00, a day of 32, a negative year, letters, and single digits without a leading
// zero.
INSTANTIATE_TEST_SUITE_P(StatusLine, CallerAgeCases,
                         ::testing::Values(AgeCase{"12-31-60", {1990, 12, 30, 0, 12, 0, 0, 0}, 29},
                                           AgeCase{"12-31-60", {1990, 12, 31, 1, 12, 0, 0, 0}, 30},
                                           AgeCase{"12-31-60", {1990, 1, 5, 5, 12, 0, 0, 0}, 29},
                                           AgeCase{"06-15-70", {1996, 6, 15, 6, 12, 0, 0, 0}, 26},
                                           AgeCase{"06-16-70", {1996, 6, 15, 6, 12, 0, 0, 0}, 25},
                                           AgeCase{"01-01-00", {2001, 3, 1, 4, 12, 0, 0, 0}, 1},
                                           // Two-digit years: a year not below today's gives 0.
                                           AgeCase{"01-01-96", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"01-01-50", {2001, 6, 15, 5, 12, 0, 0, 0}, 0},
                                           AgeCase{"13-01-60", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"00-01-60", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"01-32-60", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"01-01--5", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"ab-cd-ef", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"", {1996, 6, 15, 6, 12, 0, 0, 0}, 0},
                                           AgeCase{"1-1-60", {1996, 6, 15, 6, 12, 0, 0, 0}, 0}));

}  // namespace
