// Text from outside (callers, shared files, other nodes) must not act as codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/screen.h"
#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/session.h"
#include "support/screen_dump.h"
#include "texts/control_codes.h"
#include "texts/control_codes_support.h"
#include "texts/prompt_texts.h"
#include "texts/ral_file.h"
#include "util/byte_image.h"

namespace {

using codestest::effectLog;

// Names a caller could give, or another program could leave in a shared file.
const std::vector<std::string> kHostileNames = {
    "`S:Wiped",
    "John`A79:Doe",
    "``C:Centre",
    "`D12,50:`d24,1:",
    "`G1,1:`X+99:",
    "`U:hook",
    "\x0c"
    "Clear",
    "Run\x18"
    "format c:|",
    "\x0bX hang up",
    "\x0b!NEWS|",
    "\x0b[4F\x0b]068",
    "\x06"
    "A\x06....O",
    "\x01\x07\x17\x1a",
    "\x1b[2J\x1b[31m",
    "\x16\x01\x4f\x16\x08\x01\x01",
    "\x19X\x50",
    "\x7f\x00\x1f",
    "`",  // an unfinished code at the end
    "\x0b",
};

std::vector<std::string> HostileNames() {
    auto names = kHostileNames;
    names.push_back(std::string("nul\0inside", 10));
    return names;
}

bool HasControlChar(const std::string& text) {
    for (char ch : text) {
        auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

class LiteralTextTest : public codestest::ControlCodesTest {
   protected:
    void SetUp() override {
        ControlCodesTest::SetUp();
        session.localMode = false;  // a hang-up would show
        session.avatarEnabled = true;
        Set(session.configRa, configra::runCommandSwitch, 1);  // Ctrl-X would run
        codestest::ControlCodesTest::FillScreen('#');
        platform::ScreenGotoXY(10, 5);
        platform::localScreen.textAttr = 0x17;
    }
    // No effect of any kind: no outside call, screen, cursor and colour as they
    // were, nothing written, nothing left pending.
    void ExpectNoEffect(const std::string& what) {
        EXPECT_TRUE(effectLog.calls.empty()) << what << ": " << effectLog.calls.front();
        EXPECT_EQ(ScreenRowText(1), std::string(80, '#')) << what;
        EXPECT_EQ(ScreenRowText(5, 1, 80), std::string(80, '#')) << what;
        EXPECT_EQ(platform::localScreen.curX, 10) << what;
        EXPECT_EQ(platform::localScreen.curY, 5) << what;
        EXPECT_EQ(platform::localScreen.textAttr, 0x17) << what;
        EXPECT_EQ(Written(), "") << what;
        EXPECT_TRUE(controlCodes.pendingBackquote.empty()) << what;
        EXPECT_FALSE(controlCodes.systemInfoPending || controlCodes.callerInfoPending) << what;
        EXPECT_TRUE(controlCodes.pendingRunCommand.empty()) << what;
        EXPECT_TRUE(controlCodes.pendingDisplayName.empty()) << what;
    }
};

TEST(LiteralText, Forms) {
    struct Case {
        std::string outside, literal, withoutControls;
    };
    const std::vector<Case> cases = {
        {"John Doe", "John Doe", "John Doe"},
        {"M\x81ller \xC4\xFF", "M\x81ller \xC4\xFF", "M\x81ller \xC4\xFF"},  // CP437 as is
        {"`S:", "``S:", "`S:"},
        {"a``b", "a````b", "a``b"},
        {"\x0c\x16\x19\x1b\x18\x0b\x06\x01", "????????", "????????"},
        {std::string("\0\x1f\x7f", 3), "???", "???"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiteralText(c.outside), c.literal) << c.outside;
        EXPECT_EQ(WithoutControlChars(c.outside), c.withoutControls) << c.outside;
    }
    BackquoteCodes = false;
    EXPECT_EQ(LiteralText("`S:\x0c"), "`S:?");  // a backquote is then just a character
    BackquoteCodes = true;
}

// Written through the control codes, a literal name shows exactly its
// characters (control characters as "?") and does nothing else.
TEST_F(LiteralTextTest, HostileNamesShowAsTheirCharacters) {
    for (const auto& name : HostileNames()) {
        std::string literal = LiteralText(name);
        EXPECT_FALSE(HasControlChar(literal))
            << name;  // nothing for the AVATAR filter or ANSI echo
        EXPECT_EQ(Feed(literal), WithoutControlChars(name)) << name;
        ExpectNoEffect(name);
    }
}

TEST_F(LiteralTextTest, LiteralTextStartsNoCentring) {
    // Centring looks for "`C:" at the start of a write; the doubled form never matches.
    EXPECT_EQ(LiteralText("`C:x").substr(0, 3), "``C");
    EXPECT_EQ(LiteralText("`c:x").substr(0, 3), "``c");
}

// Values that codes return come from caller records and shared files; they are
// not read as codes again, and their control characters are replaced.
TEST_F(LiteralTextTest, ValuesOfCodesCarryNoControlCharacters) {
    for (const auto& name : HostileNames()) {
        Set(session.exitInfo, exitinfo::userName, name);
        Set(session.exitInfo, exitinfo::lastCaller, name);
        Set(session.exitInfo, exitinfo::userLocation, name);
        std::string cut = name.substr(0, 25);
        EXPECT_EQ(Feed("\x06"
                       "A"),
                  WithoutControlChars(name))
            << name;
        EXPECT_EQ(Feed("\x0b"
                       "B"),
                  WithoutControlChars(name))
            << name;
        EXPECT_EQ(Feed("\x06"
                       "B"),
                  WithoutControlChars(cut))
            << name;
        ExpectNoEffect(name);
    }
}

// --- Inter-node messages --------------------------------------------------------------

class NodeMessageTest : public LiteralTextTest {
   protected:
    std::string Message(const std::string& text) {
        BeginNodeMessageText();
        std::string out = Feed(text);
        EndNodeMessageText();
        return out;
    }
};

TEST_F(NodeMessageTest, DangerousCodesAreInert) {
    BackquoteUserHook = [](const std::string&) { effectLog.calls.push_back("hook"); };
    struct Case {
        std::string message, shown;
    };
    const std::vector<Case> cases = {
        {"\x18"
         "cmd /c del *.*|",
         "cmd /c del *.*|"},
        {"\x0bX", ""},
        {"\x0bx", ""},
        {"\x0b...X", "   "},
        {"\x0b!NEWS|", "NEWS|"},
        {"\x0c", ""},
        {"`S:", ""},
        {"`s:", ""},
        {"`D24,3:`D12,2:`D11,1:X", "X"},
        {"`U:x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message(c.message), c.shown) << c.message;
        ExpectNoEffect(c.message);
    }
}

TEST_F(NodeMessageTest, ColoursTextsAndValuesStillWork) {
    Set(session.exitInfo, exitinfo::userName, "John Doe");
    EXPECT_EQ(Message("`A14:Hi"), "Hi");
    EXPECT_EQ(platform::localScreen.textAttr, 14);
    EXPECT_EQ(Message("\x0b[1e"), "");
    EXPECT_EQ(platform::localScreen.textAttr, 0x1E);
    EXPECT_EQ(Message("`F4:`B1:`H:"), "");
    EXPECT_EQ(platform::localScreen.textAttr, 0x1C);
    EXPECT_EQ(Message("\x0b]068"), PromptText(68));
    EXPECT_EQ(Message("From \x06"
                      "A, node \x0bW"),
              "From John Doe, node 01");
    EXPECT_EQ(Message("`G5,6:"), "");
    EXPECT_EQ(platform::localScreen.curX, 5);
    EXPECT_EQ(platform::localScreen.curY, 6);
    session.avatarEnabled = false;  // plain repeat: the characters themselves
    EXPECT_EQ(Message("`D196,3:"), "");
    EXPECT_EQ(Written(), "\xC4\xC4\xC4");
}

// An unfinished code cannot cross the border in either direction.
TEST_F(NodeMessageTest, NoCodeCrossesTheBorder) {
    // The message leaves a Ctrl-K or a display command open; the program's next
    // characters are its own text.
    EXPECT_EQ(Message("abc\x0b"), "abc");
    EXPECT_EQ(Feed("X"), "X");
    EXPECT_EQ(Message("\x0b!NE"), "NE");
    EXPECT_EQ(Feed("WS|"), "WS|");
    EXPECT_EQ(Message("`A1"), "");
    EXPECT_EQ(Feed("4:"), "4:");
    ExpectNoEffect("message left open");

    // The program's own open code waits until the message is over.
    session.nodeNumber = 3;
    EXPECT_EQ(Feed("\x0b"), "");
    EXPECT_EQ(Message("X"), "X");
    EXPECT_EQ(Feed("W"), "03");
    EXPECT_TRUE(effectLog.calls.empty());
}

TEST_F(NodeMessageTest, PairsNest) {
    EXPECT_FALSE(NodeMessageTextActive());
    EndNodeMessageText();  // without a Begin: nothing
    EXPECT_FALSE(NodeMessageTextActive());
    BeginNodeMessageText();
    BeginNodeMessageText();
    EndNodeMessageText();
    EXPECT_TRUE(NodeMessageTextActive());
    EXPECT_EQ(Feed("\x0c"), "");
    EndNodeMessageText();
    EXPECT_FALSE(NodeMessageTextActive());
    EXPECT_EQ(Feed("\x0c"), "");
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));  // the program's own ^L clears
}

// --- Language texts with a colour --------------------------------------------------------

class LanguageValueTest : public raltest::LanguageFileTest {
   protected:
    void SetUp() override {
        LanguageFileTest::SetUp();
        ResetControlCodes();
        ResetLocalScreen();
        session.doorActive = false;
        session.ansiEnabled = true;
    }
    void TearDown() override {
        ResetControlCodes();
        ResetLocalScreen();
        Set(session.exitInfo, exitinfo::userAttribute, 0);
        LanguageFileTest::TearDown();
    }
    static std::string Feed(std::string_view text) {
        std::string out;
        for (char ch : text) out += ExpandControlChar(ch);
        return out;
    }
};

// The .RAL colour arrives as a backquote code in the text; the value is not read
// again by the pipeline, so the colour is set here and only the words show.
TEST_F(LanguageValueTest, ColourOfALanguageTextIsCarriedOut) {
    std::vector<raltest::Entry> entries(118, raltest::Entry{0, std::string(1, '\0')});
    entries[0] = {14, std::string("Hello\0", 6)};
    entries[116] = {10, std::string("AAN\0", 4)};  // 117
    entries[117] = {12, std::string("UIT\0", 4)};  // 118
    entries[2] = {0, std::string("Keep `Q and `A3\0", 16)};
    Use(entries);
    ASSERT_EQ(PromptText(1), "`A14:Hello");

    EXPECT_EQ(Feed("\x0b]001"), "Hello");
    EXPECT_EQ(platform::localScreen.textAttr, 14);

    Set(session.exitInfo, exitinfo::userAttribute, 0x08);
    EXPECT_EQ(Feed("\x06X/\x06Y"), "AAN/UIT");
    EXPECT_EQ(platform::localScreen.textAttr, 12);
    EXPECT_EQ(Feed("\x06.....X"), "AAN  ");

    // Codes that are not codes, and an unfinished one, stay as written.
    EXPECT_EQ(Feed("\x0b]003"), "Keep `Q and `A3");
    EXPECT_TRUE(controlCodes.pendingBackquote.empty());
}

}  // namespace
