/*
 * Exercises the sysop's hot keys at two levels. The HotKeys fixture calls the actions directly in
 * this process, on the global session record, a scratch directory and a scripted keyboard, then
 * checks the session, the local screen cells and the captured output. Actions that end the program
 * run in a child through EXPECT_EXIT, so their results are read back from files. The later tests
 * start the built door on a ScratchNode, wait for "Begin spel", type on the sysop's terminal and
 * read the node's files after the exit. Session, keyboard, key queues and watch are globals, so
 * SetUp must reset them before each test.
 */
#include "supervision/hot_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "console/console_device.h"
#include "console/key_input.h"
#include "door/exit.h"
#include "door/session.h"
#include "platform/screen.h"
#include "supervision/session_watch.h"
#include "supervision/status_line.h"
#include "support/bbs_files.h"
#include "support/capture_buf.h"
#include "support/door_process.h"
#include "support/screen_dump.h"
#include "support/xterm_keys.h"
#include "texts/text_files.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs as they are on disk, which the comparisons with "1\r\n" rely on. A
// file that can't be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream closes at the end of the statement, so the content is on disk when this
// returns. An existing file is replaced.
void WriteFile(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The sysop's keyboard as the paging and security keys read it; each read
// notes what row 24 showed at that moment.
std::vector<platform::PcKey> sysopKeys;
std::size_t sysopKeyNext = 0;
std::vector<std::string> row24AtRead;

// Row 24 is noted before the key is handed out, so entry i of row24AtRead is the screen the sysop
// saw when pressing key i. Running out of keys fails the test and answers Escape (character 27,
// scan code 1), which makes the prompt loops leave instead of reading forever.
platform::PcKey TypedBySysop() {
    row24AtRead.push_back(ScreenRowText(24));
    if (sysopKeyNext >= sysopKeys.size()) {
        ADD_FAILURE() << "the action read more keys than were typed";
        return {27, 1};
    }
    return sysopKeys[sysopKeyNext++];
}
// Tells a poll that no key is waiting, so the scripted keys are left for the actions that read the
// keyboard directly.
bool NoSysopKey() {
    return false;
}
// Scripts plain characters with scan code 0; a test that needs extended keys fills sysopKeys
// itself. Position and row notes start afresh, so one test can script several rounds.
void TypeForSysop(std::string_view keys) {
    sysopKeys.clear();
    // The cast goes through an unsigned byte so that characters above 127 would not turn negative.
    for (char ch : keys) sysopKeys.push_back({static_cast<std::uint8_t>(ch), 0});
    sysopKeyNext = 0;
    row24AtRead.clear();
}

std::vector<std::uint16_t> warnings;
// Stands in for the warning text: the tests compare the minutes passed to the hook, and nothing is
// printed into the captured output.
void RecordWarning(std::uint16_t minutes) {
    warnings.push_back(minutes);
}

// A local session with 60 minutes left, 10 used and security 20, which are the starting numbers
// behind the expected values in the tests below.
class HotKeys : public ::testing::Test {
   protected:
    void SetUp() override {
        session = SessionRecord{};
        session.doorActive = true;
        session.localMode = true;
        // With the clock paused, real time passing during a test takes no minutes, so the limits
        // change only through the keys under test.
        session.clockPaused = true;
        session.ansiEnabled = false;
        session.timeWarningHook = RecordWarning;
        warnings.clear();
        ResetLocalScreen();
        keyInput = KeyInputState{};
        // The table starts empty; tests that go through it call InstallDefaultHotKeys first.
        hotKeys = {};
        stopKeys.clear();
        watch = WatchState{};
        displayRunning = false;
        // The keyboard functions belong to the whole process, so they are kept here and put back
        // in TearDown.
        savedKeyboard = localKeyboard;
        localKeyboard = LocalKeyboard{NoSysopKey, TypedBySysop};
        TypeForSysop("");

        // The random suffix keeps test processes that run side by side out of each other's files.
        dir =
            fs::temp_directory_path() / ("fortuinv-keys-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        // Some session fields hold the directory with a closing slash and startDir holds it
        // without; file names are appended directly to the former.
        session.systemDir = dir.string() + "/";
        session.startDir = dir.string();
        session.startDirSlash = session.systemDir;
        session.programDir = session.systemDir;
        session.exitInfoPath = (dir / "EXITINFO.BBS").string();
        session.exitInfoRead = true;
        SetTextAt(session.configRa, 1410, 60, (dir / "RA.LOG").string());
        Set(session.configRa, configra::statusBackground, 7);
        ExitInfoImage& x = session.exitInfo;
        Set(x, exitinfo::userName, "Jan Jansen");
        Set(x, exitinfo::userSecurity, 20);
        Set(x, exitinfo::timeLimit, 60);
        Set(x, exitinfo::userElapsed, 10);
        Set(x, exitinfo::userScreenLength, 24);
        // The record goes to disk as well as into the session, so the file on the node matches the
        // values in memory when a test begins.
        WriteFile(session.exitInfoPath, std::string(x.bytes.begin(), x.bytes.end()));
        savedDir = fs::current_path();
        fs::current_path(dir);
        // From here on everything sent to std::cout lands in out.bytes, so a stray write shows up
        // in the exact comparisons.
        savedOut = std::cout.rdbuf(&out);
    }
    void TearDown() override {
        // The buffer must be put back before the fixture goes, because out is a member and
        // std::cout would be left pointing at a destroyed object.
        std::cout.rdbuf(savedOut);
        localKeyboard = savedKeyboard;
        // Leaving the directory comes before deleting it; otherwise the process would stand in a
        // directory that no longer exists, and the next SetUp could not ask for its current path.
        fs::current_path(savedDir);
        fs::remove_all(dir);
    }
    // Reads the drop file back as a record. Copying stops at the shorter of the two sizes, so a
    // short or absent file leaves the remaining bytes as the new image had them.
    ExitInfoImage WrittenExitInfo() const {
        std::string bytes = ReadAll(dir / "EXITINFO.BBS");
        ExitInfoImage img;
        for (std::size_t i = 0; i < img.bytes.size() && i < bytes.size(); ++i)
            img.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
        return img;
    }
    // Output of an action run in a child: standard output goes to a file that
    // the exit path flushes.
    void SendOutputToFile() {
        // Static, because the exit path does not return to the caller and the buffer must still
        // exist when std::cout is used or flushed on the way out.
        static std::ofstream file;
        file.open(dir / "out.txt", std::ios::binary);
        std::cout.rdbuf(file.rdbuf());
        // Flushes after each output operation, so the text reaches the file without waiting for a
        // normal close.
        std::cout.setf(std::ios::unitbuf);
    }
    // These three widen to int, so that 65535 and a negative elapsed time compare with plain
    // literals without sign trouble.
    int Security() const { return Get(session.exitInfo, exitinfo::userSecurity); }
    int TimeLimit() const { return Get(session.exitInfo, exitinfo::timeLimit); }
    int Elapsed() const { return Get(session.exitInfo, exitinfo::userElapsed); }

    fs::path dir, savedDir;
    LocalKeyboard savedKeyboard;
    CaptureBuf out;
    std::streambuf* savedOut = nullptr;
};

TEST_F(HotKeys, TableHoldsTheSysopKeysByScanCode) {
    InstallDefaultHotKeys();
    const std::vector<std::pair<int, HotKeyAction>> expected = {
        {16, QuitToBbs}, {24, PagingOptions}, {31, ChangeSecurity}, {34, SendLineNoise},
        {35, HangUp},    {36, SysopShell},    {38, LockOutCaller},  {49, ToggleSysopNext},
        {72, AddMinute}, {80, TakeMinute}};
    for (auto& [scan, action] : expected) EXPECT_EQ(hotKeys[scan], action) << scan;
    // Ten keys are listed above and ten more are the Alt function keys at 104 to 113, which gives
    // 20. The count catches an entry added at a scan code the list doesn't name.
    int filled = 0;
    for (HotKeyAction a : hotKeys) filled += a != nullptr;
    EXPECT_EQ(filled, 20);
    // Alt-C and Alt-E are named on the help page but have no action.
    EXPECT_EQ(hotKeys[46], nullptr);
    EXPECT_EQ(hotKeys[18], nullptr);
}

// Each slot gets its own file and each file its own number, so a key wired to its neighbour's slot
// would show in the order of the output.
TEST_F(HotKeys, AltFunctionKeysRunTheirOwnCommand) {
    InstallDefaultHotKeys();
    for (int n = 1; n <= 10; ++n) {
        // Slots lie 61 bytes apart, counted from zero: key 3 has its command at offset 61 * 2 =
        // 122 from the start of the table.
        SetTextAt(session.configRa, configra::sysopKeysOffset + 61 * (n - 1), 60,
                  "#F" + std::to_string(n));
        WriteFile(dir / ("F" + std::to_string(n) + ".ASC"), "<" + std::to_string(n) + ">");
    }
    // Scan code 103 + n belongs to Alt-Fn, so the loop calls entries 104 to 113.
    for (int n = 1; n <= 10; ++n) hotKeys[103 + n]();
    EXPECT_EQ(out.bytes, "<1><2><3><4><5><6><7><8><9><10>");
}

// Blank commands and those whose first character after blanks is a question mark are passed over,
// even when a text file name follows.
TEST_F(HotKeys, FunctionKeyCommandsThatDoNothing) {
    WriteFile(dir / "NEWS.ASC", "news");
    const char* commands[] = {"", "   ", "?x", "  ?#NEWS", "?"};
    for (const char* command : commands) {
        SetTextAt(session.configRa, configra::sysopKeysOffset + 61 * 2, 60, command);
        // A marker cell: clearing the screen would wipe the K, so it proves that the command
        // stopped before the clear as well as before any output.
        platform::CellAt(1, 1).ch = 'K';
        RunSysopFunctionKey(3);
        EXPECT_EQ(out.bytes, "") << '"' << command << '"';
        EXPECT_EQ(platform::CellAt(1, 1).ch, 'K') << "screen cleared for \"" << command << '"';
    }
    // Key numbers run from 1 to 10; the values just outside are ignored rather than used as a
    // slot.
    RunSysopFunctionKey(0);
    RunSysopFunctionKey(11);
    EXPECT_EQ(out.bytes, "");
}

// Blanks around the command are dropped, and # makes it a text file name. With a screen length of
// 24 the prompt comes after 23 lines, and the N ends the display with 7 of the 30 lines unshown.
TEST_F(HotKeys, FunctionKeyShowsTheNamedTextFileWithStopKeysAndPaging) {
    std::string line = "a\r\n";
    std::string text;
    for (int i = 0; i < 30; ++i) text += line;
    WriteFile(dir / "NEWS.ASC", text);
    SetTextAt(session.configRa, configra::sysopKeysOffset + 61 * 2, 60, "  #NEWS  ");
    // The x goes to the stop-key check before the first block (sS are armed);
    // the N answers the paging prompt.
    for (char ch : std::string("xN"))
        keyInput.remoteKeys.bytes[keyInput.remoteKeys.write++] = static_cast<std::uint8_t>(ch);
    RunSysopFunctionKey(3);
    std::string first23;
    for (int i = 0; i < 23; ++i) first23 += line;
    std::string erase;
    // The prompt "Continue? [Yes/no/=]" is 20 characters wide, so 20 times backspace, blank,
    // backspace removes it.
    for (int i = 0; i < 20; ++i) erase += "\b \b";
    EXPECT_EQ(out.bytes, first23 + "`A3:Continue? [Yes/no/=]`A7:" + erase);
    EXPECT_EQ(runningDisplayPaging, 1);
    // The stop keys were armed for the display alone and must be disarmed afterwards, or later
    // output could be broken off by them.
    EXPECT_EQ(stopKeys, "");
}

std::string runProgram, runParams;
std::string remoteOffDuringRun;
std::string screenDuringRun;
int pageDuringRun = -1;
// Takes its notes while the program would be running, because the action restores the screen, the
// flag and the status page before it returns.
void RecordRun(const std::string& program, const std::string& params) {
    runProgram = program;
    runParams = params;
    // The string is the state of the remoteOutputOff flag, not of the output: "off" means that
    // remote output was enabled.
    remoteOffDuringRun = session.remoteOutputOff ? "on" : "off";
    screenDuringRun = ScreenRowText(1) + ScreenRowText(24);
    pageDuringRun = Get(session.exitInfo, exitinfo::statusLinePage);
}

// The first word becomes the program and the rest its parameters. Here *N turns into 1 and *M into
// nothing, which leaves the blank between them at the end: "1 ".
TEST_F(HotKeys, FunctionKeyRunsAnyOtherCommand) {
    session.externalRunHook = RecordRun;
    SetTextAt(session.configRa, configra::sysopKeysOffset + 61 * 9, 60, " tool *N *M");
    RunSysopFunctionKey(10);
    EXPECT_EQ(runProgram, "tool");
    EXPECT_EQ(runParams, "1 ");
    // The clear screen's own bytes, then text 473 (empty without a language file).
    EXPECT_EQ(out.bytes, ":\b \b\r\n");
}

TEST_F(HotKeys, SysopShellRunsTheCommandShellOnABlankLocalScreenAndRestoresIt) {
    session.externalRunHook = RecordRun;
    Set(session.configRa, configra::shellSwitch, 1);
    ::setenv("COMSPEC", "/bin/sh", 1);
    session.shellStartText = "\r\n[sysop shell]\r\n";
    session.shellEndText = "\r\n[back]\r\n";
    // Set on purpose to the opposite of what the shell uses during the run, so that both the
    // change and the restoring can be seen.
    session.remoteOutputOff = true;
    ShowStatusPage(11);
    // The status page comes first and the cursor then goes home, so the caller's text lands on row
    // 1 and both saved rows hold something to restore.
    platform::ScreenGotoXY(1, 1);
    for (char ch : std::string("caller screen"))
        platform::ScreenWrite(static_cast<std::uint8_t>(ch));
    std::string before = ScreenRowText(1) + ScreenRowText(24);

    SysopShell();

    EXPECT_EQ(runProgram, "/bin/sh");
    EXPECT_EQ(remoteOffDuringRun, "off");
    // Two rows of 80 columns, both blank: the status line is cleared away along with the caller's
    // screen.
    EXPECT_EQ(screenDuringRun, std::string(160, ' '));
    // Page 10 is in force during the run and page 1 is back afterwards.
    EXPECT_EQ(pageDuringRun, 10);
    EXPECT_EQ(ScreenRowText(1) + ScreenRowText(24), before);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 1);
    EXPECT_EQ(out.bytes, "\r\n[sysop shell]\r\n\r\n[back]\r\n");
    EXPECT_TRUE(session.remoteOutputOff);
}

// No hook is set, so a process really starts; /bin/true ends at once and reads no input, which
// keeps the test from waiting on a keyboard.
TEST_F(HotKeys, SysopShellWithoutTheHookRunsTheRealShell) {
    Set(session.configRa, configra::shellSwitch, 0);
    ::setenv("COMSPEC", "/bin/true", 1);
    ShowStatusPage(11);
    SysopShell();
    EXPECT_EQ(Get(session.exitInfo, exitinfo::statusLinePage), 1);
    EXPECT_EQ(TimeLimit(), 60);
}

// Line noise is random, so 400 runs of 51 bytes are searched for bytes that must not appear, and
// the mix of the rest is measured.
TEST_F(HotKeys, LineNoiseNeverCarriesCodesForTheCallersSide) {
    // Ctrl-X (0x18) too: it would start a run-program code.
    const std::string forbidden("\x01\x06\x0B\x0C\x11\x13\x16\x17\x18\x19\x1A`", 12);
    int high = 0;
    for (int run = 0; run < 400; ++run) {
        out.bytes.clear();
        SendLineNoise();
        ASSERT_EQ(out.bytes.size(), 51u);
        for (char ch : out.bytes) {
            ASSERT_EQ(forbidden.find(ch), std::string::npos)
                << static_cast<int>(static_cast<std::uint8_t>(ch));
            // The cast matters: as a plain signed char, a byte of 128 or more would be negative
            // and count as not above 32.
            high += static_cast<std::uint8_t>(ch) > 32;
        }
    }
    // A character above 32 needs three draws above 32 in a row. Of the characters
    // written that makes about 74% (two draws would give 82%, four 67%; the spread
    // over 20400 characters is about 0.3%).
    double share = high / (400.0 * 51);
    // The bounds lie about ten spreads or more from the expected 74%, yet shut out the 67% and 82%
    // that another number of draws would give.
    EXPECT_GT(share, 0.71);
    EXPECT_LT(share, 0.78);
}

// Plain int fields hold both the unsigned limit up to 65535 and an elapsed time below zero.
struct AdjustCase {
    int limit, elapsed, minutes, limitAfter, elapsedAfter;
};

TEST_F(HotKeys, AdjustTimeMovesMinutesBetweenLeftAndUsed) {
    // What is added to the limit is taken from the time used: 60 and 10 with 5 more become 65 and
    // 5. Elapsed may go negative (0 - 2 = -2). A step that would carry the limit past 65535 or
    // below 0 changes neither number, as the last two cases show.
    const AdjustCase cases[] = {
        {60, 10, 5, 65, 5},  {60, 10, -3, 57, 13},    {1, 0, -1, 0, 1}, {10, 0, 2, 12, -2},
        {60, 10, 0, 60, 10}, {65535, 0, 1, 65535, 0}, {0, 5, -1, 0, 5},
    };
    for (const AdjustCase& c : cases) {
        Set(session.exitInfo, exitinfo::timeLimit, static_cast<std::uint16_t>(c.limit));
        Set(session.exitInfo, exitinfo::userElapsed, static_cast<std::int16_t>(c.elapsed));
        AdjustTime(static_cast<std::int16_t>(c.minutes));
        EXPECT_EQ(TimeLimit(), c.limitAfter) << c.limit << " " << c.minutes;
        EXPECT_EQ(Elapsed(), c.elapsedAfter) << c.limit << " " << c.minutes;
    }
}

TEST_F(HotKeys, UpGivesAMinuteAndTheSummaryShowsIt) {
    ShowStatusPage(11);
    AddMinute();
    EXPECT_EQ(TimeLimit(), 61);
    EXPECT_EQ(Elapsed(), 9);
    // The blanks after "mins" are part of the field, so a longer earlier text leaves nothing
    // behind.
    EXPECT_EQ(ScreenRowText(25, 23, 31), "61 mins  ");
}

// Taking a minute by hand also clears the 500 ticks already counted, so the next minute runs its
// full length, and it reports the 2 minutes left through the warning hook.
TEST_F(HotKeys, DownTakesAMinuteThroughTheWatch) {
    Set(session.exitInfo, exitinfo::timeLimit, 3);
    watch.minuteTicks = 500;
    TakeMinute();
    EXPECT_EQ(TimeLimit(), 2);
    EXPECT_EQ(Elapsed(), 11);
    EXPECT_EQ(watch.minuteTicks, 0);
    EXPECT_EQ(warnings, std::vector<std::uint16_t>{2});
}

TEST_F(HotKeys, SysopNextToggles) {
    ShowStatusPage(11);
    ToggleSysopNext();
    EXPECT_TRUE(Get(session.exitInfo, exitinfo::sysopNext));
    EXPECT_EQ(ScreenRowText(25, 39, 42), "[SN]");
    ToggleSysopNext();
    EXPECT_FALSE(Get(session.exitInfo, exitinfo::sysopNext));
    EXPECT_EQ(ScreenRowText(25, 39, 42), "    ");

    // Freezing holds back the drawing but not the flag: the toggle still takes effect in the
    // record while the old blanks stay on row 25.
    session.statusLineFrozen = true;
    ToggleSysopNext();
    EXPECT_TRUE(Get(session.exitInfo, exitinfo::sysopNext));
    EXPECT_EQ(ScreenRowText(25, 39, 42), "    ") << "a frozen status line is left alone";
}

struct SecurityCase {
    const char* title;
    std::string keys;
    int security;
    std::vector<std::string> shown;  // the number on row 24 before each key
};
// The case's name in test output, not its bytes.
void PrintTo(const SecurityCase& c, std::ostream* os) {
    *os << c.title;
}

// Takes the session and scripted keyboard from HotKeys and adds one typing case per test.
class SecurityTyping : public HotKeys, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(SecurityTyping, Keys) {
    ShowStatusPage(11);
    TypeForSysop(GetParam().keys);
    ChangeSecurity();
    EXPECT_EQ(Security(), GetParam().security);
    std::vector<std::string> shown;
    for (const std::string& row : row24AtRead) {
        ASSERT_EQ(row.substr(0, 20), "Enter new security: ");
        // The prompt fills the first 20 columns and an underscore marks the cursor. With "12_"
        // behind the prompt the underscore is at 22, so 22 - 20 = 2 characters are cut out.
        shown.push_back(row.substr(20, row.find('_') - 20));
    }
    EXPECT_EQ(shown, GetParam().shown);
    // Every scripted key must have been read: fewer would mean that the prompt ended early.
    EXPECT_EQ(sysopKeyNext, GetParam().keys.size());
    EXPECT_EQ(ScreenRowText(24, 1, 10), "Jan Jansen") << "the page comes back";
}

// The prompt opens with the current 20. A first digit replaces it, while a first backspace divides
// it by ten and gives 2. After 6553 a further 6 would make 65536, so that digit is dropped and
// 6553 stays. Backspace on 0 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    HotKeys, SecurityTyping,
    ::testing::Values(
        SecurityCase{"TypingStartsANewNumber", "5\r", 5, {"20", "5"}},
        SecurityCase{"BackspaceFirstShortensTheShownOne", "\b\r", 2, {"20", "2"}},
        SecurityCase{"EnterKeepsTheShownOne", "\r", 20, {"20"}},
        SecurityCase{"EscapeChangesNothing", "12\x1b", 20, {"20", "1", "12"}},
        SecurityCase{"EscapeFirst", "\x1b", 20, {"20"}},
        SecurityCase{"OtherKeysArePassedOver", "xA 7\r", 7, {"20", "20", "20", "20", "7"}},
        SecurityCase{"LargestLevel", "65535\r", 65535, {"20", "6", "65", "655", "6553", "65535"}},
        SecurityCase{
            "DigitBeyond65535IsIgnored", "65536\r", 6553, {"20", "6", "65", "655", "6553", "6553"}},
        SecurityCase{"BackspaceToZero", "4\b\b\r", 0, {"20", "4", "0", "0"}}),
    [](const auto& info) { return std::string(info.param.title); });

// An extended key arrives as character 0 with a scan code, here 72. It must neither run the action
// at that scan code nor count as typing, so the 9 still starts a new number.
TEST_F(HotKeys, SecurityKeyIgnoresExtendedKeys) {
    ShowStatusPage(11);
    sysopKeys = {{0, 72}, {'9', 0}, {13, 28}};
    sysopKeyNext = 0;
    ChangeSecurity();
    EXPECT_EQ(Security(), 9);
}

// H, O and N write 1, 2 and 3, in either letter case; the x shows that other keys are passed over
// and the prompt keeps waiting.
TEST_F(HotKeys, PagingKeyWritesThePageStatus) {
    const std::pair<const char*, const char*> cases[] = {
        {"h", "1\r\n"}, {"xO", "2\r\n"}, {"n", "3\r\n"}};
    for (auto& [keys, file] : cases) {
        ShowStatusPage(11);
        TypeForSysop(keys);
        PagingOptions();
        EXPECT_EQ(ReadAll(dir / "PageStat.RA"), file) << keys;
        ASSERT_FALSE(row24AtRead.empty());
        // The prompt is 44 characters, so 36 blanks fill the row to 80 and cover the status text
        // beneath it.
        EXPECT_EQ(row24AtRead[0], std::string("Paging options: Paging Hours/Off/oN. (H/O/N)") +
                                      std::string(36, ' '));
        EXPECT_EQ(ScreenRowText(24, 1, 10), "Jan Jansen");
    }
}

TEST_F(HotKeys, PagingKeyEscapeChangesNothing) {
    ShowStatusPage(11);
    // The q is ignored and Escape then leaves; since SetUp makes a new directory, the file's
    // absence proves that nothing was written.
    TypeForSysop("q\x1b");
    PagingOptions();
    EXPECT_FALSE(fs::exists(dir / "PageStat.RA"));
    EXPECT_EQ(ScreenRowText(24, 1, 10), "Jan Jansen");
}

TEST_F(HotKeys, FrozenStatusLineKeepsPagingAndSecurityKeysOut) {
    session.statusLineFrozen = true;
    TypeForSysop("");
    PagingOptions();
    ChangeSecurity();
    // A read would have left a note here, so an empty list shows that neither action asked for a
    // key.
    EXPECT_TRUE(row24AtRead.empty());
    EXPECT_EQ(Security(), 20);
    EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
}

TEST_F(HotKeys, HangUpWithACallerOnlyDropsTheLine) {
    session.localMode = false;
    HangUp();  // returns: the watch ends the call on the next poll
    SUCCEED();
}

// ---- Keys that end the program: run in a child, the files looked at after.

TEST_F(HotKeys, QuitGoesBackWithTheTimeLeft) {
    // The child changes its own copy of the session. The parent's record stays as SetUp left it,
    // which is why the checks read the file.
    EXPECT_EXIT(QuitToBbs(), ::testing::ExitedWithCode(0), "");
    ExitInfoImage written = WrittenExitInfo();
    EXPECT_EQ(Get(written, exitinfo::timeLimit), 60);
    EXPECT_EQ(Get(written, exitinfo::userSecurity), 20);
}

// In local mode there is no line to drop and no carrier for the watch to lose, so the action has
// to end the program itself.
TEST_F(HotKeys, HangUpInLocalModeEndsTheProgram) {
    EXPECT_EXIT(HangUp(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Get(WrittenExitInfo(), exitinfo::timeLimit), 60);
}

// The 60 minutes left are moved to the time used: 10 + 60 = 70, with 0 left. Output is redirected
// inside the child, because text captured in its memory would be gone when it exits.
TEST_F(HotKeys, LockOutLeavesSecurityZeroAndNoTime) {
    EXPECT_EXIT(
        {
            SendOutputToFile();
            LockOutCaller();
        },
        ::testing::ExitedWithCode(0), "");
    ExitInfoImage written = WrittenExitInfo();
    EXPECT_EQ(Get(written, exitinfo::userSecurity), 0);
    EXPECT_EQ(Get(written, exitinfo::timeLimit), 0);
    EXPECT_EQ(Get(written, exitinfo::userElapsed), 70);
    EXPECT_NE(ReadAll(dir / "RA.LOG").find("User disconnected after lockout message."),
              std::string::npos);
    EXPECT_EQ(ReadAll(dir / "out.txt"),
              "`a255:`a7::\b \bSorry, but your access to this system has been suspended by the "
              "sysop.\r\n");
}

// A LOCKOUT text file takes the place of the built-in sentence, while the security level is still
// set to 0.
TEST_F(HotKeys, LockOutShowsTheLockOutFileInsteadOfTheBuiltInText) {
    WriteFile(dir / "LOCKOUT.ASC", "Go away.\r\n");
    EXPECT_EXIT(
        {
            SendOutputToFile();
            LockOutCaller();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadAll(dir / "out.txt"), "`a255:`a7::\b \bGo away.\r\n");
    EXPECT_EQ(Get(WrittenExitInfo(), exitinfo::userSecurity), 0);
}

// The limit goes from 1 to 0 and the time used from 10 to 11; the record must be saved with those
// values before the program ends.
TEST_F(HotKeys, DownWithTheLastMinuteEndsTheCall) {
    Set(session.exitInfo, exitinfo::timeLimit, 1);
    EXPECT_EXIT(TakeMinute(), ::testing::ExitedWithCode(0), "");
    ExitInfoImage written = WrittenExitInfo();
    EXPECT_EQ(Get(written, exitinfo::timeLimit), 0);
    EXPECT_EQ(Get(written, exitinfo::userElapsed), 11);
}

// ---- Keys pressed the way the sysop presses them.

std::vector<platform::PcKey> keyboardQueue;
// Unlike NoSysopKey, this pair lets a poll find and take the keys, so the hot key table is reached
// the way it is in use.
bool QueuedKeyAvailable() {
    return !keyboardQueue.empty();
}
// An empty queue answers Escape, so a prompt that reads too far ends without changing anything.
platform::PcKey TakeQueuedKey() {
    if (keyboardQueue.empty()) return {27, 1};
    platform::PcKey key = keyboardQueue.front();
    keyboardQueue.erase(keyboardQueue.begin());
    return key;
}

// Scan code 31 makes the poll call ChangeSecurity, which then reads the 5 and Enter straight from
// the keyboard. The caller's waiting x must not be taken as an answer to the sysop's prompt.
TEST_F(HotKeys, SecurityKeyThroughThePollReadsTheDigitsPastTheQueues) {
    InstallDefaultHotKeys();
    ShowStatusPage(11);
    localKeyboard = LocalKeyboard{QueuedKeyAvailable, TakeQueuedKey};
    keyboardQueue = {{0, 31}, {'5', 0}, {'\r', 0}};
    keyInput.remoteKeys.bytes[keyInput.remoteKeys.write++] = 'x';  // the caller's key waits
    PollInput();
    EXPECT_EQ(Security(), 5);
    EXPECT_TRUE(keyboardQueue.empty());
    EXPECT_EQ(QueuedBytes(keyInput.localKeys), 0) << "the hot key itself is not queued";
    // Hot keys must be on again after the action, or the next key press would do nothing.
    EXPECT_TRUE(keyInput.hotKeysEnabled);
    EXPECT_EQ(ScreenRowText(25, 1, 15), "Security: 5    ");
}

}  // namespace

// ---- The built door on a sample node, the keys typed on the sysop's terminal.

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

// Gives the final values only once the door has exited, so the tests wait for that first. The name
// is joined without a separator, so nodeDir has to end in one.
ExitInfoImage DropFileOf(const ScratchNode& node) {
    return bbsfiles::ReadExitInfoFile(node.nodeDir + "EXITINFO.BBS");
}
std::string LogOf(const ScratchNode& node) {
    return bbsfiles::ReadTextFile(node.File("RA.LOG"));
}

TEST(HotKeysOnTheSysopTerminal, QuitGoesBackToTheBbsWithTheTimeLeft) {
    ScratchNode node({"--remote", "--time", "60", "--security", "20"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Pty));
    // The key is typed after this text has appeared, when the door is known to be running and
    // polling its keyboard.
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.TypeLocal(kAltQ);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    ExitInfoImage after = DropFileOf(node);
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 60);
    EXPECT_EQ(Get(after, exitinfo::userSecurity), 20);
}

TEST(HotKeysOnTheSysopTerminal, HangUpWithoutACallerEndsAtOnce) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kAltH);
    ASSERT_TRUE(door.WaitExit(3000));
    EXPECT_EQ(door.exitCode, 0);
    // With no caller the key ends the door directly, so the carrier message of the watch must not
    // be in the log.
    EXPECT_EQ(LogOf(node).find("Carrier lost."), std::string::npos);
}

TEST(HotKeysOnTheSysopTerminal, HangUpWithACallerDropsTheLineAndTheWatchEndsTheCall) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.TypeLocal(kAltH);
    ASSERT_TRUE(door.WaitExit(3000));
    EXPECT_EQ(door.exitCode, 0);
    // This log line is what tells the two ways out apart: here the key drops the line and the
    // watch then notices the loss.
    EXPECT_NE(LogOf(node).find("Carrier lost."), std::string::npos);
}

TEST(HotKeysOnTheSysopTerminal, LockOutLeavesSecurityZeroAndNoTime) {
    ScratchNode node({"--remote", "--time", "60", "--elapsed", "10", "--security", "20"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Pty));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    // The search below starts at this mark, so text sent to the caller before the key can't
    // satisfy it.
    door.MarkCaller();
    door.TypeLocal(kAltL);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(door.callerOutput.find(
                  "Sorry, but your access to this system has been suspended by the sysop.",
                  door.callerMark),
              std::string::npos);
    ExitInfoImage after = DropFileOf(node);
    EXPECT_EQ(Get(after, exitinfo::userSecurity), 0);
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 0);
    EXPECT_EQ(Get(after, exitinfo::userElapsed), 70);
    EXPECT_NE(LogOf(node).find("User disconnected after lockout message."), std::string::npos);
}

TEST(HotKeysOnTheSysopTerminal, UpAndDownMoveMinutes) {
    ScratchNode node({"--time", "60", "--elapsed", "10"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kUp);
    door.TypeLocal(kUp);
    door.TypeLocal(kUp);
    door.TypeLocal(kDown);
    // Gives the door time to handle the four arrow keys before the 4 that ends the game. The limit
    // then comes to 60 + 3 - 1 = 62.
    door.Pump(300);
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    ExitInfoImage after = DropFileOf(node);
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 62);
    // 10 - 3 + 1 from the keys; the game's stop adds its 5.
    EXPECT_EQ(Get(after, exitinfo::userElapsed), 8 + 5);
}

TEST(HotKeysOnTheSysopTerminal, DownWithTheLastMinuteEndsTheCall) {
    ScratchNode node({"--remote", "--time", "1"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Pty));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    // One minute is left, so a single Down takes it to 0, and the caller must see the time limit
    // text before the door ends.
    door.TypeLocal(kDown);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(door.callerOutput.find("Sorry, daily time limit exceeded"), std::string::npos);
    EXPECT_EQ(Get(DropFileOf(node), exitinfo::timeLimit), 0);
}

TEST(HotKeysOnTheSysopTerminal, FunctionKeyShowsATextFileToTheCaller) {
    ScratchNode node({"--remote", "--sysop-key", "3=#NEWS"});
    ASSERT_TRUE(node.ok);
    // Both versions of the file exist with different texts, so the output shows which one was
    // chosen: the .ANS file for this caller.
    bbsfiles::WriteTextFile(node.nodeDir + "NEWS.ANS", "Nieuws van de sysop\r\n");
    bbsfiles::WriteTextFile(node.nodeDir + "NEWS.ASC", "plain news\r\n");
    DoorProcess door(node.Options(CallerLink::Pty));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.MarkCaller();
    door.TypeLocal(kAltF3);
    ASSERT_TRUE(door.WaitForCaller("Nieuws van de sysop"));
    EXPECT_EQ(door.callerOutput.find("plain news"), std::string::npos);
    door.Pump(300);  // keys typed before the display has finished are flushed with it
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

}  // namespace
