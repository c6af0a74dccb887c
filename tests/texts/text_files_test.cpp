/*
 * Runs ShowTextFile on scratch files and compares its result and the bytes it sends to standard
 * output with the expected ones. The TextFiles fixture resets the global session, key queue and
 * display flags, creates four search places and redirects std::cout into a capture buffer. A test
 * writes its file and queues the caller's keys before the call, because nothing can type while the
 * display runs. A result of 0 means shown, 1 no file found and 2 stopped at the page prompt;
 * otherwise it is a key the caller typed.
 */
#include "texts/text_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "console/console_device.h"
#include "console/key_input.h"
#include "platform/files/files.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "support/capture_buf.h"
#include "support/screen_dump.h"
#include "texts/control_codes.h"

namespace {

namespace fs = std::filesystem;

// Appends behind the keys already queued, so a test may call it again in a loop. The keys look as
// if the remote caller had typed them ahead.
void PushCallerKeys(std::string_view keys) {
    for (char ch : keys)
        keyInput.remoteKeys.bytes[keyInput.remoteKeys.write++] = static_cast<std::uint8_t>(ch);
}

// Binary mode keeps CR LF and control bytes exactly as given. The stream is a temporary that
// closes at the end of the statement, so the content is on disk before the display opens the file.
void WriteFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Lines "line 1" ... "line n", each ended by CR LF.
std::string Lines(int from, int to) {
    // Both bounds are included: Lines(24, 30) is seven lines, numbered as in the whole file, so
    // expected output can be put together from ranges.
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// The page prompt as it appears in the output: the question in colour 3, the colour code that
// restores the earlier attribute in decimal, then the erasing. "Continue? [Yes/no/=]" has 20
// characters, so 20 times backspace, blank, backspace wipes it. A change to the wording must
// change the count too.
std::string Prompt(int attr = 7) {
    std::string erase;
    for (int i = 0; i < 20; ++i) erase += "\b \b";
    return "`A3:Continue? [Yes/no/=]`A" + std::to_string(attr) + ":" + erase;
}

// Common ground for the tests here, including the parameterized ones, which inherit it. It changes
// process-wide state (globals, current directory, std::cout), so tests in one process cannot run
// at the same time.
class TextFiles : public ::testing::Test {
   protected:
    void SetUp() override {
        // These globals outlive a test, so each is set afresh; a leftover stop key or a set
        // displayRunning would make the next display behave as a nested one or end early.
        session = SessionRecord{};
        session.doorActive = true;
        session.localMode = true;
        session.clockPaused = true;
        session.ansiEnabled = false;
        // With 24 lines a page is 23 lines of text, and the prompt takes the last one. The paging
        // cases count on this number.
        Set(session.exitInfo, exitinfo::userScreenLength, 24);
        Set(session.exitInfo, exitinfo::timeLimit, 60);
        ResetLocalScreen();
        keyInput = KeyInputState{};
        stopKeys.clear();
        watch = WatchState{};
        displayRunning = false;
        runningDisplayPaging = 0;
        BackquoteCodes = true;

        // The random part keeps test processes that run side by side out of each other's
        // directories.
        root =
            fs::temp_directory_path() / ("fortuinv-text-" + std::to_string(std::random_device{}()));
        lang = root / "lang";
        program = root / "prog";
        current = root / "cwd";
        textPath = root / "text";
        for (const fs::path& d : {lang, program, current, textPath}) fs::create_directories(d);
        Set(session.languageEntry, languagera::textPath,
            lang.string());  // no separator: one is added
        session.programDir = program.string() + "/";
        Set(session.configRa, configra::textFilesPath, textPath.string());
        // The current directory is one of the search places, so the test moves into a scratch one.
        // The old directory is kept because the move affects the whole process.
        savedDir = platform::CurrentDirectory();
        platform::ChangeDirectory(current.string());

        savedOut = std::cout.rdbuf(&out);
    }
    void TearDown() override {
        // The stream buffer goes back first, since std::cout must not point at the capture buffer
        // once the fixture is destroyed. The current directory is left before the tree that
        // contains it is removed.
        std::cout.rdbuf(savedOut);
        platform::ChangeDirectory(savedDir);
        fs::remove_all(root);
    }

    fs::path root, lang, program, current, textPath;
    std::string savedDir;
    CaptureBuf out;
    std::streambuf* savedOut = nullptr;
};

// The values index the dirs and tags arrays in the search test, so the three must keep the same
// order.
enum Place { Lang, Program, Current, TextPath };

struct FileAt {
    Place place;
    const char* name;
};

// One search: what the caller's terminal can show, the name asked for, the files that exist and
// the one that must win.
struct SearchCase {
    const char* title;
    bool rip, avatar, ansi;
    const char* asked;
    std::vector<FileAt> files;
    const char* shown;  // "<place>/<name>", or "" when nothing is found
};
// The case's name in test output, not its bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.title;
}

class TextFileSearch : public TextFiles, public ::testing::WithParamInterface<SearchCase> {};

// Each file contains its own place and name, so the output alone tells which file was opened.
TEST_P(TextFileSearch, ShowsTheBestFileOfTheFirstPlaceThatHasOne) {
    const SearchCase& c = GetParam();
    Set(session.exitInfo, exitinfo::ripGraphics, c.rip);
    session.avatarEnabled = c.avatar;
    session.ansiEnabled = c.ansi;
    const fs::path dirs[] = {lang, program, current, textPath};
    const char* tags[] = {"lang", "prog", "cwd", "text"};
    for (const FileAt& f : c.files)
        WriteFile(dirs[f.place] / f.name, std::string(tags[f.place]) + "/" + f.name);

    std::uint8_t result = ShowTextFile(c.asked, "sS", 1);
    EXPECT_EQ(out.bytes, c.shown);
    // The expected text doubles as the expected result: an empty one means no file was found,
    // which gives 1.
    EXPECT_EQ(result, *c.shown ? 0 : 1);
    EXPECT_FALSE(displayRunning);
}

INSTANTIATE_TEST_SUITE_P(
    TextFiles, TextFileSearch,
    ::testing::Values(
        SearchCase{"AnsiInLanguageDirBeatsAsciiInProgramDir",
                   false,
                   false,
                   true,
                   "NEWS",
                   {{Program, "NEWS.ASC"}, {Lang, "NEWS.ANS"}},
                   "lang/NEWS.ANS"},
        SearchCase{"AvatarBeatsAnsiInOnePlace",
                   false,
                   true,
                   true,
                   "NEWS",
                   {{Program, "NEWS.ANS"}, {Program, "NEWS.AVT"}},
                   "prog/NEWS.AVT"},
        SearchCase{"RipFirst",
                   true,
                   true,
                   true,
                   "NEWS",
                   {{Lang, "NEWS.AVT"}, {Lang, "NEWS.RIP"}},
                   "lang/NEWS.RIP"},
        SearchCase{"PlainCallerGetsAscii",
                   false,
                   false,
                   false,
                   "NEWS",
                   {{Lang, "NEWS.ANS"}, {Lang, "NEWS.AVT"}, {Current, "NEWS.ASC"}},
                   "cwd/NEWS.ASC"},
        SearchCase{"AnyFormatOfAnEarlierPlaceWins",
                   false,
                   false,
                   true,
                   "NEWS",
                   {{Program, "NEWS.ASC"}, {Current, "NEWS.ANS"}},
                   "prog/NEWS.ASC"},
        SearchCase{"TextFilesPathLast",
                   false,
                   false,
                   true,
                   "NEWS",
                   {{TextPath, "NEWS.ANS"}},
                   "text/NEWS.ANS"},
        SearchCase{"BareNameInCurrentDirAfterAllPlaces",
                   false,
                   false,
                   true,
                   "NEWS",
                   {{Current, "NEWS"}, {Lang, "NEWS.AVT"}},
                   "cwd/NEWS"},
        SearchCase{"NamesMatchWithoutRegardToCase",
                   false,
                   false,
                   true,
                   "News",
                   {{Lang, "news.ans"}},
                   "lang/news.ans"},
        SearchCase{"DottedNameOnlyAsWritten",
                   false,
                   false,
                   true,
                   "NEWS.TXT",
                   {{Current, "NEWS.TXT"}, {Lang, "NEWS.TXT.ANS"}, {Lang, "NEWS.ANS"}},
                   "cwd/NEWS.TXT"},
        SearchCase{"DottedNameMissing",
                   false,
                   false,
                   true,
                   "NEWS.TXT",
                   {{Lang, "NEWS.TXT.ANS"}, {Current, "NEWS.TXT.ASC"}},
                   ""},
        SearchCase{"NothingAnywhere", false, true, true, "NEWS", {{Lang, "OTHER.ANS"}}, ""},
        SearchCase{"EmptyName", false, false, false, "", {{Current, ".ASC"}}, ""}),
    [](const auto& info) { return std::string(info.param.title); });

// The name has no dot, yet its directory part is enough to switch off the search, and no extension
// is needed.
TEST_F(TextFiles, PathInTheNameIsOpenedAsWritten) {
    WriteFile(program / "SUB" / "X", "sub file");
    EXPECT_EQ(ShowTextFile((program / "SUB" / "X").string(), "", 0), 0);
    EXPECT_EQ(out.bytes, "sub file");
}

// The paging argument is stored even when no file turns up: after the first call
// runningDisplayPaging is 1, after the second 0. displayRunning is checked from both starting
// values, because a failed nested call must not end the outer display.
TEST_F(TextFiles, NoFileLeavesTheNestingFlagAsItWasAndKeepsThePaging) {
    displayRunning = true;
    EXPECT_EQ(ShowTextFile("MISSING", "sS", 1), 1);
    EXPECT_TRUE(displayRunning);
    EXPECT_EQ(runningDisplayPaging, 1);
    displayRunning = false;
    EXPECT_EQ(ShowTextFile("MISSING", "", 0), 1);
    EXPECT_FALSE(displayRunning);
    EXPECT_EQ(runningDisplayPaging, 0);
    EXPECT_EQ(out.bytes, "");
}

// 100 lines on a 24-line screen would prompt several times with paging on. The stop keys are armed
// but none is typed, so the result stays 0.
TEST_F(TextFiles, PagingZeroWritesStraightThroughInBlocks) {
    std::string text = Lines(1, 100);
    WriteFile(current / "LONG.ASC", text);
    EXPECT_EQ(ShowTextFile("LONG", "sS", 0), 0);
    EXPECT_EQ(out.bytes, text);
}

// The keys are all queued before the display starts and are used up by its prompts in order;
// result is what ShowTextFile must return.
struct PagingCase {
    const char* title;
    std::string file;
    std::string keys;
    std::string shown;
    int result;
};
// The case's name in test output, not its bytes.
void PrintTo(const PagingCase& c, std::ostream* os) {
    *os << c.title;
}

class Paging : public TextFiles, public ::testing::WithParamInterface<PagingCase> {};

// The last check holds for each case: whatever the prompts did not use must be gone from the queue
// afterwards, so that it cannot answer the next question the caller gets.
TEST_P(Paging, PromptsAtEveryScreenful) {
    WriteFile(current / "PAGED.ASC", GetParam().file);
    PushCallerKeys(GetParam().keys);
    // No stop keys: with them armed, keys typed ahead of the prompt would be
    // taken by the stop-key check before each block.
    EXPECT_EQ(ShowTextFile("PAGED", "", 1), GetParam().result);
    EXPECT_EQ(out.bytes, GetParam().shown);
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), 0) << "keys left are flushed";
}

// Two widths on either side of the point where a line is counted as two screen rows.
const std::string k80(80, 'x');
const std::string k78(78, 'x');

INSTANTIATE_TEST_SUITE_P(
    TextFiles, Paging,
    ::testing::Values(
        PagingCase{"EnterContinues", Lines(1, 30), "\r", Lines(1, 23) + Prompt() + Lines(24, 30),
                   0},
        PagingCase{"FirstKeyContinuesForAnotherScreen", Lines(1, 50), "yY",
                   Lines(1, 23) + Prompt() + Lines(24, 46) + Prompt() + Lines(47, 50), 0},
        PagingCase{"EqualsShowsTheRestWithoutStopping", Lines(1, 80), "=",
                   Lines(1, 23) + Prompt() + Lines(24, 80), 0},
        PagingCase{"NStopsWithResultTwo", Lines(1, 30), "n", Lines(1, 23) + Prompt(), 2},
        PagingCase{"OtherAndExtendedKeysArePassedOver", Lines(1, 30), std::string("x\0H5N", 5),
                   Lines(1, 23) + Prompt(), 2},
        PagingCase{"LineOf80CountsTwo", Lines(1, 21) + k80 + "\r\n" + Lines(23, 30), "\r",
                   Lines(1, 21) + k80 + "\r\n" + Prompt() + Lines(23, 30), 0},
        PagingCase{"LineOf78CountsOne", Lines(1, 21) + k78 + "\r\n" + Lines(23, 30), "\r",
                   Lines(1, 21) + k78 + "\r\n" + "line 23\r\n" + Prompt() + Lines(24, 30), 0},
        PagingCase{"FormFeedStartsANewPage", Lines(1, 20) + "\f" + Lines(21, 60), "\r",
                   Lines(1, 20) + "\f" + Lines(21, 44) + Prompt() + Lines(45, 60), 0},
        PagingCase{"PromptRightAtTheEnd", Lines(1, 23), "\r", Lines(1, 23) + Prompt(), 0}),
    [](const auto& info) { return std::string(info.param.title); });

// Attribute 0x1E is 30 in decimal, so the prompt must end with "`A30:". The backquote switch
// starts off here, unlike in the fixture, to show that the prompt puts back the value it found and
// does not simply turn it on.
TEST_F(TextFiles, PromptRestoresTheColourAndTheBackquoteSwitch) {
    WriteFile(current / "PAGED.ASC", Lines(1, 30));
    platform::localScreen.textAttr = 0x1E;
    BackquoteCodes = false;
    PushCallerKeys("\r");
    EXPECT_EQ(ShowTextFile("PAGED", "", 1), 0);
    EXPECT_EQ(out.bytes, Lines(1, 23) + Prompt(0x1E) + Lines(24, 30));
    EXPECT_FALSE(BackquoteCodes);
}

struct ScreenLengthCase {
    int length;
    std::string keys;
    std::string shown;
};
// The case's name in test output, not its bytes.
void PrintTo(const ScreenLengthCase& c, std::ostream* os) {
    *os << "length " << c.length;
}

class ScreenLengths : public TextFiles, public ::testing::WithParamInterface<ScreenLengthCase> {};

TEST_P(ScreenLengths, PageSize) {
    Set(session.exitInfo, exitinfo::userScreenLength,
        static_cast<std::uint16_t>(GetParam().length));
    WriteFile(current / "PAGED.ASC", Lines(1, 10));
    PushCallerKeys(GetParam().keys);
    EXPECT_EQ(ShowTextFile("PAGED", "", 1), 0);
    EXPECT_EQ(out.bytes, GetParam().shown);
}

// A screen of 0 or 1 lines has no room for a page: the text runs straight through.
INSTANTIATE_TEST_SUITE_P(
    TextFiles, ScreenLengths,
    ::testing::Values(
        ScreenLengthCase{0, "", Lines(1, 10)}, ScreenLengthCase{1, "", Lines(1, 10)},
        ScreenLengthCase{2, std::string(10, '\r'),
                         Lines(1, 1) + Prompt() + Lines(2, 2) + Prompt() + Lines(3, 3) + Prompt() +
                             Lines(4, 4) + Prompt() + Lines(5, 5) + Prompt() + Lines(6, 6) +
                             Prompt() + Lines(7, 7) + Prompt() + Lines(8, 8) + Prompt() +
                             Lines(9, 9) + Prompt() + Lines(10, 10) + Prompt()},
        ScreenLengthCase{6, "\r\r", Lines(1, 5) + Prompt() + Lines(6, 10) + Prompt()}));

// The line counter is a byte: it never reaches a screen length above 255, so
// such a caller gets the whole file without a prompt.
TEST_F(TextFiles, ScreenLengthAbove255IsNeverReached) {
    // 255 is the largest length the counter can reach, giving pages of 254 lines: 1 to 254, 255 to
    // 508, then the remaining 92. The 600 lines take the counter past its byte range for the two
    // larger lengths.
    for (int length : {255, 256, 300}) {
        out.bytes.clear();
        Set(session.exitInfo, exitinfo::userScreenLength, static_cast<std::uint16_t>(length));
        WriteFile(current / "LONG.ASC", Lines(1, 600));
        PushCallerKeys("\r\r");
        std::uint8_t result = ShowTextFile("LONG", "", 1);
        if (length == 255) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out.bytes,
                      Lines(1, 254) + Prompt() + Lines(255, 508) + Prompt() + Lines(509, 600));
        } else {
            // No prompt took the keys: the first one still waiting is the result.
            EXPECT_EQ(result, '\r') << length;
            EXPECT_EQ(out.bytes, Lines(1, 600)) << length;
        }
    }
}

// The check for stop keys comes before a block is written, so a key that is already waiting leaves
// the output empty. Afterwards the stop keys are disarmed and the running flag is cleared for the
// next display.
TEST_F(TextFiles, StopKeyBeforeTheFirstBlockEndsWithThatKey) {
    WriteFile(current / "NEWS.ASC", Lines(1, 10));
    PushCallerKeys("s");
    EXPECT_EQ(ShowTextFile("NEWS", "sS", 1), 's');
    EXPECT_EQ(out.bytes, "");
    EXPECT_FALSE(displayRunning);
    EXPECT_EQ(stopKeys, "");
}

// The rest of the queue, including the extended key made of two bytes, is thrown away without
// changing the result.
TEST_F(TextFiles, KeysTypedAfterTheStopKeyDoNotReplaceIt) {
    WriteFile(current / "NEWS.ASC", Lines(1, 10));
    PushCallerKeys(std::string("sx\0H", 4));
    EXPECT_EQ(ShowTextFile("NEWS", "sS", 1), 's');
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), 0);
}

// One key is taken before each block of 128 bytes: x before the first, y before the second, S
// before the third. Two blocks, 256 bytes, are therefore out when the display stops.
TEST_F(TextFiles, OtherKeysAreConsumedByTheStopKeyCheck) {
    std::string text = Lines(1, 60);  // more than two blocks of 128 bytes
    ASSERT_GT(text.size(), 256u);
    WriteFile(current / "NEWS.ASC", text);
    PushCallerKeys("xyS");
    EXPECT_EQ(ShowTextFile("NEWS", "sS", 0), 'S');
    EXPECT_EQ(out.bytes, text.substr(0, 256));
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), 0);
}

TEST_F(TextFiles, WithoutStopKeysTheDisplayRunsToTheEnd) {
    std::string text = Lines(1, 60);
    WriteFile(current / "NEWS.ASC", text);
    PushCallerKeys("s");
    // No stop keys armed: a key still waiting at the end is the result.
    EXPECT_EQ(ShowTextFile("NEWS", "", 0), 's');
    EXPECT_EQ(out.bytes, text);
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), 0);
}

// A set displayRunning marks this call as nested. The waiting q is neither taken nor returned: the
// result is 0 where an outer display would have given q, and the key and the armed stop keys are
// left as they were.
TEST_F(TextFiles, NestedDisplayLeavesStopKeysAndKeysToTheOuterOne) {
    WriteFile(current / "INNER.ASC", "inner");
    displayRunning = true;
    stopKeys = "sS";
    PushCallerKeys("q");
    EXPECT_EQ(ShowTextFile("INNER", "", 0), 0);
    EXPECT_EQ(out.bytes, "inner");
    EXPECT_TRUE(displayRunning);
    EXPECT_EQ(stopKeys, "sS");
    EXPECT_EQ(QueuedBytes(keyInput.remoteKeys), 1);
}

// Being nested only protects the outer display's keys from the final flush; the page prompt still
// appears and takes its answer from the queue.
TEST_F(TextFiles, NestedDisplayCountsItsOwnScreenfuls) {
    WriteFile(current / "INNER.ASC", Lines(1, 30));
    displayRunning = true;
    PushCallerKeys("\r");
    EXPECT_EQ(ShowTextFile("INNER", "", 1), 0);
    EXPECT_EQ(out.bytes, Lines(1, 23) + Prompt() + Lines(24, 30));
}

// The file is read many blocks at a time: sizes on either side of a block and
// of a read still show every byte once, in order.
TEST_F(TextFiles, FilesOfSizesAroundTheReadsShowWhole) {
    // 128 is the block size, and the last size is three times 8192 plus one block and one byte,
    // which ends in a short read and a short block.
    for (std::size_t size : {127u, 128u, 129u, 8191u, 8192u, 8193u, 3u * 8192u + 129u}) {
        std::string text;
        // The pattern repeats after 1040 bytes, the first common multiple of 80 and 26. Neither
        // 128 nor 8192 is a multiple of that, so a block shown twice or out of place changes the
        // text.
        for (std::size_t i = 0; i < size; ++i)
            text += i % 80 == 79 ? '\n' : static_cast<char>('A' + i % 26);
        WriteFile(current / "SIZED.ASC", text);
        out.bytes.clear();
        EXPECT_EQ(ShowTextFile("SIZED", "sS", 0), 0) << size;
        EXPECT_EQ(out.bytes, text) << size << " bytes";
    }
}

// A file that exists but is empty counts as shown and gives 0, while a missing one gives 1.
TEST_F(TextFiles, EmptyFileShowsNothing) {
    WriteFile(current / "EMPTY.ASC", "");
    EXPECT_EQ(ShowTextFile("EMPTY", "sS", 1), 0);
    EXPECT_EQ(out.bytes, "");
}

// The 256 values include zero, the backquote and 0x1A, the DOS end-of-text mark; none of them may
// end the output or be altered on the way.
TEST_F(TextFiles, BinaryBytesPassUnchanged) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    WriteFile(current / "BIN.ASC", bytes);
    EXPECT_EQ(ShowTextFile("BIN", "", 0), 0);
    EXPECT_EQ(out.bytes, bytes);
}

TEST_F(TextFiles, ReadErrorAfterOpenIsARunTimeError) {
    // /proc/self/mem opens but its first page cannot be read.
    platform::DosFile probe;
    // The probe uses the same access and share modes a reader would, so the test is skipped on
    // systems without this file instead of failing there.
    if (platform::OpenFile(probe, "/proc/self/mem", platform::Access::Read,
                           platform::Share::DenyWrite) != platform::kDosOk)
        GTEST_SKIP() << "no readable /proc/self/mem here";
    platform::CloseFile(probe);
    // The error ends the process, so the call runs in a child process and only its exit code, 100,
    // is compared. The empty pattern accepts whatever goes to standard error.
    EXPECT_EXIT(ShowTextFile("/proc/self/mem", "", 0), ::testing::ExitedWithCode(100), "");
}

}  // namespace
