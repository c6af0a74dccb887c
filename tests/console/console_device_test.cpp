// The console text device: chunks, the order of the stages, nested output,
// centring, stop keys, reading a line and literal text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/console_fixture.h"

namespace pipelinetest {
namespace {

using namespace std::string_literals;

// Text goes in through std::cout or the console calls and keys go in through the typed queue; the
// tests then compare two results, the bytes the send hook captured and the cells of the local
// screen. Sent empties the capture, so a second call sees only what came after the first. Session,
// stop keys, queues and screen are globals shared by the whole run, and Reset rebuilds them; tests
// that loop over cases call it themselves, since SetUp runs once per test. Some tests hang a
// function on a sent byte or a hot key to write from inside a write.
class ConsoleDeviceTest : public PipelineTest {};

// ---- Chunks -----------------------------------------------------------------

// Centring only looks at a chunk that starts with its code, which shows where
// the chunks of one write begin.
TEST_F(ConsoleDeviceTest, OneWriteArrivesInChunksOf128) {
    struct Case {
        std::size_t before;  // characters in front of the centring code
        bool centred;
    };
    // The code stands at the start of a chunk when before is a multiple of 128. With 127 the
    // backquote ends one chunk and "C:" opens the next: the code still shows nothing, but it no
    // longer centres.
    for (const Case& c :
         std::vector<Case>{{0, true}, {127, false}, {128, true}, {200, false}, {256, true}}) {
        Reset();
        Write(std::string(c.before, '.') + "`C:Hi");
        // Where the text would go on if nothing moved it: 200 characters fill two rows of 80 and
        // leave 40, so row 3, column 41.
        int row = static_cast<int>(c.before / 80) + 1;
        int col = static_cast<int>(c.before % 80) + 1;
        int hiAt = c.centred ? 40 : col;
        EXPECT_EQ(ScreenRowText(row, hiAt, hiAt + 1), "Hi") << c.before;
    }
}

TEST_F(ConsoleDeviceTest, EachInsertionIsItsOwnWrite) {
    std::cout << "abc"
              << "`C:Hi";
    // After "abc" the cursor is at column 4 and two characters centre at column 40, so the caller
    // gets one move of 36 to the right.
    EXPECT_EQ(Show(Sent()), Show("abc\x1b[36CHi"));
    EXPECT_EQ(ScreenRowText(1, 40, 41), "Hi");
}

TEST_F(ConsoleDeviceTest, LongChunkGivenDirectlyIsProcessedWhole) {
    std::string text(300, 'x');
    ConsoleWrite(text);
    EXPECT_EQ(Sent(), text);
    // Three full rows take 240 of the 300 characters and the other 60 stand in row 4, which leaves
    // the cursor at column 61.
    EXPECT_EQ(Y(), 4);
    EXPECT_EQ(X(), 61);
}

// ---- Order of the stages ----------------------------------------------------------

std::vector<std::string> rowAtSend;
// Runs as a byte is sent, so each entry shows how far the local screen had come at that moment.
void RecordRowAtSend(std::uint8_t) {
    rowAtSend.push_back(ScreenRowText(1, 1, 6));
}

TEST_F(ConsoleDeviceTest, TheCallerGetsTheWholeTextBeforeItIsShown) {
    Set(session.exitInfo, exitinfo::userName, "Bob");
    rowAtSend.clear();
    afterEachSentByte = RecordRowAtSend;
    // The literal is split because a hex escape takes in the hex digits that follow it: written in
    // one piece, the code and its letter would be the single byte 0x6A.
    Write(
        "a\x06"
        "A");
    EXPECT_EQ(Sent(), "aBob");
    // "Bob" is sent in one piece before any of it reaches the local screen.
    EXPECT_EQ(rowAtSend, (std::vector<std::string>{"      ", "a     ", "a     ", "a     "}));
    EXPECT_EQ(ScreenRowText(1, 1, 6), "aBob  ");
}

TEST_F(ConsoleDeviceTest, AvatarFilterComesBeforeTheControlCodes) {
    // 0x0C is the AVATAR clear here, never the control codes' Ctrl-L (which would
    // send the ANSI clear for this caller).
    FillRows();
    Write("\x0c");
    EXPECT_EQ(Show(Sent()), Show("\x16\x01\x03\x0c"));
    // FillRows put 'B' here, so the blank proves that the clear reached the local screen as well
    // as the caller.
    EXPECT_EQ(CellChar(1, 2), ' ');
}

// ---- Nested output ------------------------------------------------------------------

void WriteNestedOnHash(std::uint8_t b) {
    if (b != '#') return;
    // Disarmed before writing, so the nested bytes, sent while this call is still running, do not
    // enter it again. The run of 130 is longer than a chunk, so the nested output is itself split.
    afterEachSentByte = nullptr;
    std::cout << "<nested" << std::string(130, '=') << ">";
}

TEST_F(ConsoleDeviceTest, OutputWrittenWhileAChunkIsProcessedComesOutWhole) {
    afterEachSentByte = WriteNestedOnHash;
    std::string outer = std::string(10, 'a') + "#" + std::string(100, 'b');
    Write(outer);
    std::string nested = "<nested" + std::string(130, '=') + ">";
    // The hook fires once '#' has gone to the caller but before it is shown, which is why the two
    // sides get '#' and the nested text in opposite order.
    EXPECT_EQ(Sent(), std::string(10, 'a') + "#" + nested + std::string(100, 'b'));
    // Locally the nested text comes before the character whose sending caused it.
    std::string screen;
    // 10 + 138 + 101 = 249 characters: three full rows and 9 cells of the fourth.
    for (int row = 1; row <= 4; ++row) screen += ScreenRowText(row);
    EXPECT_EQ(screen.substr(0, 10 + nested.size() + 101),
              std::string(10, 'a') + nested + "#" + std::string(100, 'b'));
}

void HotKeyWrites() {
    std::cout << "[hot key " << std::string(140, '*') << "]";
}

TEST_F(ConsoleDeviceTest, HotKeyOutputDuringTheStopKeyLookAhead) {
    constexpr std::uint8_t kAltH = 35;
    hotKeys[kAltH] = HotKeyWrites;
    // Armed stop keys make the device look at the keyboard before a character goes out; that look
    // is what finds the hot key here.
    SetStopKeys("q");
    TypeExtended(kAltH);
    std::string outer(100, 'o');
    outer[50] = 'X';
    Write(outer);
    std::string hot = "[hot key " + std::string(140, '*') + "]";
    // The look-ahead before the first character runs the hot key.
    EXPECT_EQ(Sent(), hot + outer);
    // A hot key is not a stop key: the set stays armed, unlatched, and nothing of either text is
    // dropped.
    EXPECT_EQ(stopKeys, "q");
}

TEST_F(ConsoleDeviceTest, HotKeyOutputAfterAChunk) {
    constexpr std::uint8_t kAltH = 35;
    hotKeys[kAltH] = HotKeyWrites;
    TypeExtended(kAltH);
    Write(std::string(200, 'o'));
    std::string hot = "[hot key " + std::string(140, '*') + "]";
    // Without stop keys the keyboard is looked at after a chunk, not before a character. The 200
    // characters split into 128 and 72, and the hot key's text lands between them.
    EXPECT_EQ(Sent(), std::string(128, 'o') + hot + std::string(72, 'o'));
}

// ---- Centring ---------------------------------------------------------------------

TEST_F(ConsoleDeviceTest, CentringMeasuresTheVisibleText) {
    struct Case {
        const char* name;
        std::string chunk;
        std::string shown;  // the text expected at the centred column
        int column;
    };
    // The expected columns are 41 less half the visible length, rounded down: "Welcome" has 7
    // characters, so 41 - 3 = 38; no text gives 41; 80 and 81 both give 1. Four dots after Ctrl-F
    // cut "John Doe" to "John", so with the "!" 5 characters are measured and the column is 39.
    const std::vector<Case> cases = {
        {"Welcome", "`C:Welcome\r\n", "Welcome", 38},
        {"only the code, lower case", "`c:", "", 41},
        {"81 characters", "`C:" + std::string(81, 'w'), "w", 1},
        {"80 characters", "`C:" + std::string(80, 'w'), "w", 1},
        {"colour code not counted", "`C:`A14:Hi", "Hi", 40},
        {"text after a line end not counted", "`C:ab\r\nlonger text", "ab", 40},
        {"Ctrl-F value",
         "`C:\x06"
         "A!",
         "John Doe!", 37},
        {"Ctrl-F width", "`C:\x06....A!", "John!", 39},
        {"Ctrl-K cut off at the end", "`C:Hi\x0b", "Hi", 40},
        {"Ctrl-F cut off after its dots", "`C:Hi\x06..", "Hi", 40},
    };
    for (const Case& c : cases) {
        Reset();
        Set(session.exitInfo, exitinfo::userName, "John Doe");
        // Starting away from column 1 makes a chunk that failed to move show up at column 5.
        Place(5, 3);
        Write(c.chunk);
        if (!c.shown.empty())
            EXPECT_EQ(ScreenRowText(3, c.column, c.column + static_cast<int>(c.shown.size()) - 1),
                      c.shown)
                << c.name;
        else
            EXPECT_EQ(X(), c.column) << c.name;
    }
}

TEST_F(ConsoleDeviceTest, CentringCodeElsewhereOrSwitchedOffDoesNotMove) {
    Place(5, 3);
    Write("ab`C:cd");
    EXPECT_EQ(ScreenRowText(3, 5, 8), "abcd");

    Reset();
    BackquoteCodes = false;
    Place(5, 3);
    Write("`C:cd");
    EXPECT_EQ(ScreenRowText(3, 5, 9), "`C:cd");
    // The switch is a global, so it is put back for the tests that run later in the same process.
    BackquoteCodes = true;
}

TEST_F(ConsoleDeviceTest, CodeCutOffAtTheChunkEndIsCompletedByTheNextWrite) {
    // The measurement leaves no code half-open, so "Hi" is text and the next
    // write's letter completes the Ctrl-K code that the output itself started.
    Set(session.exitInfo, exitinfo::timeLimit, 42);
    Place(1, 3);
    Write("`C:Hi \x0b");
    Write("O");
    // Only "Hi " is measured, 3 characters, so it starts at 41 - 1 = 40. The 42 arrives with the
    // second write and cannot shift it.
    EXPECT_EQ(ScreenRowText(3, 40, 44), "Hi 42");
}

TEST_F(ConsoleDeviceTest, NameHoldingACodeIsMeasuredOnce) {
    // The name holds the very code that inserts it, so expanding the value again would never end.
    // It counts as 4 characters and starts at 41 - 2 = 39.
    Set(session.exitInfo, exitinfo::userName,
        "\x06"
        "A\x06"
        "A");
    Place(1, 2);
    Write(
        "`C:\x06"
        "A");
    // The value's control characters show as "?" and are not expanded again.
    EXPECT_EQ(ScreenRowText(2, 39, 42), "?A?A");
}

// ---- Stop keys ---------------------------------------------------------------------

TEST_F(ConsoleDeviceTest, StopKeyLatchesAndDropsTheRest) {
    SetStopKeys("sS");
    Type("xS");  // x is looked at before "a" and lost; S before "b"
    Write("abcdef");
    // The character whose look-ahead finds the stop key still goes out; dropping starts with the
    // next one, "c".
    EXPECT_EQ(Sent(), "ab");
    EXPECT_EQ(ScreenRowText(1, 1, 4), "ab  ");
    // The latch is a NUL in front of the armed set. The s suffix keeps that NUL in the expected
    // string, where a plain literal would end at it.
    EXPECT_EQ(stopKeys, "\0sS"s);
    Write("more");
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(StopKeyPending());
    // Taking the key also disarms the set, and only then does output flow again.
    EXPECT_EQ(TakeStopKey(), 'S');
    EXPECT_EQ(stopKeys, "");
    EXPECT_FALSE(PollInput());  // the x was lost
    Write("gh");
    EXPECT_EQ(Sent(), "gh");
}

TEST_F(ConsoleDeviceTest, ExtendedKeysDuringOutputAreDiscarded) {
    SetStopKeys("s");
    // Reset emptied the hot key table, so this key has nothing to run and the look-ahead throws it
    // away.
    TypeExtended(72);
    Write("abc");
    EXPECT_EQ(Sent(), "abc");
    EXPECT_FALSE(PollInput());
}

TEST_F(ConsoleDeviceTest, NoLookAheadWithoutStopKeys) {
    Type("z");
    Write("abc");
    EXPECT_EQ(Sent(), "abc");
    EXPECT_EQ(GetKey(), 'z');
}

TEST_F(ConsoleDeviceTest, StopKeyPendingTakesOnlyStopKeys) {
    struct Case {
        std::string armed;
        std::string keys;
        bool pending;
        int keysLeft;
    };
    // With no set armed a waiting key of either kind counts as pending and stays queued. With a
    // set armed, a key outside it is taken out and lost, while a stop key stays for TakeStopKey.
    for (const Case& c : std::vector<Case>{{"", "k", true, 1},
                                           {"", "", false, 0},
                                           {"s", "k", false, 0},
                                           {"s", "s", true, 1},
                                           {"s", "", false, 0}}) {
        Reset();
        typed.clear();
        EmptyKeyQueues();
        stopKeys = c.armed;
        Type(c.keys);
        EXPECT_EQ(StopKeyPending(), c.pending) << c.armed << "/" << c.keys;
        EXPECT_EQ(QueuedBytes(keyInput.localKeys), c.keysLeft) << c.armed << "/" << c.keys;
    }
}

TEST_F(ConsoleDeviceTest, NewStopKeysReplaceALatchedSet) {
    SetStopKeys("s");
    Type("s");
    Write("ab");
    EXPECT_EQ(stopKeys[0], '\0');
    SetStopKeys("q");
    Write("cd");
    // "a" goes out with the key found before it and "b" is dropped; the new set removes the latch,
    // so "cd" passes.
    EXPECT_EQ(Sent(), "acd");
}

// ---- Reading a line -------------------------------------------------------------------

TEST_F(ConsoleDeviceTest, ReadLineEchoesAndEdits) {
    // The first backspace meets an empty line, and Esc, Ctrl-A, Tab and the extended key are not
    // text: none of them is echoed or stored.
    Type(
        "\b"
        "ab`c\bd\x1b\x01\t");
    TypeExtended(72);
    Type("e\r");
    EXPECT_EQ(ConsoleReadLine(), "ab`de");
    // A backspace is echoed as back, space, back, which wipes the character on the caller's
    // screen. The backquote is echoed as typed and starts no code.
    EXPECT_EQ(Show(Sent()), Show("ab`c\b \bde\r\n"));
    EXPECT_EQ(ScreenRowText(1, 1, 6), "ab`de ");
    EXPECT_EQ(Y(), 2);
}

TEST_F(ConsoleDeviceTest, ReadLineRefusesCharactersPast126) {
    Type(std::string(130, 'x') + "\b" + "yz\r");
    std::string line = ConsoleReadLine();
    // The last 4 of the 130 are refused without an echo. The backspace brings the line from 126 to
    // 125, "y" fills it again and "z" is refused.
    EXPECT_EQ(line, std::string(125, 'x') + "y");
    EXPECT_EQ(Sent(), std::string(126, 'x') + "\b \b" + "y" + "\r\n");
}

TEST_F(ConsoleDeviceTest, StandardInputReadsThroughTheDevice) {
    Type("hello world\rsecond\r");
    std::string first, second;
    std::getline(std::cin, first);
    std::getline(std::cin, second);
    EXPECT_EQ(first, "hello world");
    EXPECT_EQ(second, "second");
    // The typed carriage return reaches std::getline as a line end, while the caller sees it
    // echoed as CR LF.
    EXPECT_EQ(Sent(), "hello world\r\nsecond\r\n");
}

// ---- Literal text ---------------------------------------------------------------------

TEST_F(ConsoleDeviceTest, LiteralTextCannotAct) {
    FillRows();
    Place(1, 1);
    WriteLiteral("Evil\x1b[2J\x0c`S:\x18\x7f\x16\x01");
    // Control characters and DEL turn into "?" before any filter can act on them. The backquote
    // stays as it is, yet its code is not carried out.
    EXPECT_EQ(Show(Sent()), Show("Evil?[2J?`S:????"));
    EXPECT_EQ(ScreenRowText(1, 1, 16), "Evil?[2J?`S:????");
    EXPECT_EQ(CellChar(1, 2), 'B');
    EXPECT_EQ(Attr(), 7);
}

TEST_F(ConsoleDeviceTest, LiteralTextLeavesAPendingSequenceAlone) {
    Write("\x16");
    WriteLiteral("ab");
    Write(
        "\x01\x1e"
        "c");
    // The lone 0x16 is held back, not sent, until its command is complete. The literal text
    // overtakes it and keeps attribute 7; only "c", written after the command, gets 0x1E.
    EXPECT_EQ(Show(Sent()), Show("ab\x16\x01\x1e"
                                 "c"));
    EXPECT_EQ(ScreenAttrAt(3, 1), 0x1E);
    EXPECT_EQ(ScreenAttrAt(1, 1), 0x07);
}

TEST_F(ConsoleDeviceTest, LiteralTextBeforeTheDeviceGoesToTheStream) {
    RestoreStandardStreams();
    std::stringstream plain;
    // The old buffer is saved and put back because std::cout would otherwise point into plain
    // after it is destroyed.
    std::streambuf* saved = std::cout.rdbuf(plain.rdbuf());
    WriteLiteral("a\ab");
    std::cout.rdbuf(saved);
    EXPECT_EQ(plain.str(), "a?b");
}

// ---- Binding ----------------------------------------------------------------------------

TEST_F(ConsoleDeviceTest, InstallAndRestoreSwapTheStreamBuffers) {
    RestoreStandardStreams();
    std::stringstream before;
    std::streambuf* original = std::cout.rdbuf(before.rdbuf());
    InstallConsoleDevice();
    EXPECT_TRUE(ConsoleDeviceInstalled());
    std::streambuf* device = std::cout.rdbuf();
    // If this call saved the current buffer again, the restore below would hand back the device
    // itself instead of the stream's earlier buffer.
    InstallConsoleDevice();  // a second call changes nothing
    EXPECT_EQ(std::cout.rdbuf(), device);
    std::cout << "through the device";
    RestoreStandardStreams();
    EXPECT_FALSE(ConsoleDeviceInstalled());
    EXPECT_EQ(std::cout.rdbuf(), before.rdbuf());
    std::cout << "plain";
    std::cout.rdbuf(original);
    EXPECT_EQ(before.str(), "plain");
    EXPECT_EQ(Sent(), "through the device");
}

}  // namespace
}  // namespace pipelinetest
