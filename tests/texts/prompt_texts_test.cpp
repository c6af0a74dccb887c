#include "texts/prompt_texts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "records/session.h"
#include "texts/ral_file.h"

namespace {

using raltest::Entry;

std::string S(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

class PromptTextTest : public raltest::LanguageFileTest {
   protected:
    void TearDown() override {
        ColourPromptTexts = true;
        LanguageFileTest::TearDown();
    }
};

TEST_F(PromptTextTest, WithoutLanguageFileBuiltInTextsAnswer) {
    EXPECT_TRUE(ColourPromptTexts);
    EXPECT_EQ(PromptText(68), "YN= Continue? [Yes/no/=]");
    EXPECT_EQ(PromptText(40), "minutes");
    EXPECT_EQ(PromptText(0), "");
    EXPECT_EQ(PromptText(72), "");
    EXPECT_EQ(PromptText(73), "");
    EXPECT_EQ(PromptText(473), "");
    EXPECT_EQ(PromptText(65535), "");
}

TEST_F(PromptTextTest, EntriesWithColourTerminatorAndAnswerKeys) {
    struct Case {
        Entry entry;
        std::string want;
    };
    const std::vector<Case> cases = {
        // Answer keys first: the colour code goes after the first space.
        {{14, "Y Yes\xFF"}, "Y `A14:Yes"},
        {{3, "YN= Continue?\xFF"}, "YN= `A3:Continue?"},
        // Key-prefixed without a space: code in front.
        {{3, "YN\xFF"}, "`A3:YN"},
        // An 0xFF inside still marks the keys.
        {{9, "Q\xFFQ Quit\x00"}, "Q\xFFQ `A9:Quit"},
        {{12, S("WARNING -- Time remaining:\0", 27)}, "`A12:WARNING -- Time remaining:"},
        {{255, S("x\0", 2)}, "`A255:x"},
        {{0, S("Plain\0", 6)}, "Plain"},
        {{0, "No terminator"}, "No terminator"},
        // Only the trailing 00/FF bytes go, not inner ones or other blanks.
        {{0, S("a\0b \0\xFF\0\xFF", 9)}, S("a\0b ", 4)},
        // An empty entry with a colour is the colour code alone.
        {{5, S("\0", 1)}, "`A5:"},
        {{5, "\xFF"}, "`A5:"},
    };
    for (const auto& c : cases) {
        // The entry under test is text 3; texts 1, 2 and 4 surround it.
        Use({{0, S("one\0", 4)}, {0, S("two\0", 4)}, c.entry, {0, S("four\0", 5)}});
        EXPECT_EQ(PromptText(3), c.want) << c.entry.bytes;
        EXPECT_EQ(PromptText(2), "two");
        EXPECT_EQ(PromptText(4), "four");
    }
}

TEST_F(PromptTextTest, ColourSwitchOffGivesNoCode) {
    Use({{14, "Y Yes\xFF"}, {12, S("WARNING\0", 8)}});
    ColourPromptTexts = false;
    EXPECT_EQ(PromptText(1), "Y Yes");
    EXPECT_EQ(PromptText(2), "WARNING");
}

TEST_F(PromptTextTest, EmptyEntryWithoutColourFallsBackToBuiltIn) {
    Use({{0, S("\0", 1)}, {0, "\xFF"}, {0, ""}, {0, S("\0\0\0", 3)}});
    EXPECT_EQ(PromptText(1), "Y Yes");
    EXPECT_EQ(PromptText(2), "N No");
    EXPECT_EQ(PromptText(3), "");  // no built-in text for 3
    EXPECT_EQ(PromptText(4), "");
}

TEST_F(PromptTextTest, NumbersOutsideTheFile) {
    Use({{0, S("Ja Ja\0", 6)}, {0, S("Nee\0", 4)}});
    EXPECT_EQ(PromptText(0), "");
    EXPECT_EQ(PromptText(1), "Ja Ja");
    EXPECT_EQ(PromptText(3), "");
    EXPECT_EQ(PromptText(68), "YN= Continue? [Yes/no/=]");
}

TEST_F(PromptTextTest, StoredStartsAreDecoded) {
    struct Case {
        std::uint16_t stored;
        std::size_t offset;
    };
    const std::vector<Case> cases = {
        {0x00FE, 0x00FE}, {0x00FF, 0x00FF}, {0x0100, 0x00FF}, {0x0205, 0x0203}, {0x0300, 0x02FD},
    };
    for (const auto& c : cases) {
        // One text at the decoded offset; 'X' filler around it.
        std::string file;
        raltest::PutWord(file, 0, 1);
        raltest::PutWord(file, 2, c.stored);
        file.resize(c.offset, 'X');
        file += '\0';
        file += S("Found\0", 6);
        Use(file);
        EXPECT_EQ(PromptText(1), "Found") << std::hex << c.stored;
    }
}

TEST_F(PromptTextTest, ManyTextsPastTheEncodingSteps) {
    // Starts beyond 0x100 and 0x200 are stored in the encoded form.
    std::vector<Entry> entries;
    for (int k = 1; k <= 300; ++k) entries.push_back({0, "t" + std::to_string(k) + '\0'});
    Use(entries);
    for (int k : {1, 127, 128, 200, 299, 300}) {
        EXPECT_EQ(PromptText(static_cast<std::uint16_t>(k)), "t" + std::to_string(k));
    }
}

TEST_F(PromptTextTest, LastTextRunsToTheEndOfTheFile) {
    Use({{0, S("first\0", 6)}, {7, "last text, no terminator"}});
    EXPECT_EQ(PromptText(2), "`A7:last text, no terminator");
    Use({{0, S("only\0\xFF\0", 7)}});
    EXPECT_EQ(PromptText(1), "only");
}

TEST_F(PromptTextTest, LengthIsKeptInEightBits) {
    // A 300-byte entry reads as (300 mod 256) bytes, as a length byte holds it.
    std::string longText(300, 'a');
    Use({{0, longText}, {0, S("next\0", 5)}});
    EXPECT_EQ(PromptText(1), std::string(44, 'a'));
    EXPECT_EQ(PromptText(2), "next");
}

TEST_F(PromptTextTest, ResultIsCutAt255) {
    Use({{100, std::string(255, 'b')}});
    std::string text = PromptText(1);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text, "`A100:" + std::string(249, 'b'));
}

// A damaged index never reads outside the file: the text is empty, even for a
// number with a built-in text, and the damage stays with that entry.
TEST_F(PromptTextTest, DamagedIndexGivesEmptyText) {
    struct Case {
        const char* what;
        std::uint16_t storedStart1;
        std::uint16_t storedStart2;  // also where text 1 ends
    };
    // Count 3, index at 2, 4 and 6; text 1 at 8, text 2 at 15, text 3 at 21.
    const std::vector<Case> cases = {
        {"start past the end of the file", 0x4000, 15},
        {"entry wholly past the end of the file", 0x4000, 0x4010},
        {"start inside the index", 3, 15},
        {"start on the count word", 0, 15},
        {"end equal to the start", 8, 8},
        {"end before the start", 15, 8},
        {"end past the end of the file", 8, 200},
    };
    for (const auto& c : cases) {
        std::string file =
            raltest::Build({{0, S("Y Yes\0", 6)}, {0, S("N No\0", 5)}, {0, S("third\0", 6)}});
        ASSERT_EQ(file.size(), 28u);
        raltest::PutWord(file, 2, c.storedStart1);
        raltest::PutWord(file, 4, c.storedStart2);
        Use(file);
        EXPECT_EQ(PromptText(1), "") << c.what;
        EXPECT_EQ(PromptText(3), "third") << c.what;
    }
}

TEST_F(PromptTextTest, CountLargerThanTheIndexGivesEmptyText) {
    Use({{0, S("Yes\0", 4)}, {0, S("No\0", 3)}});
    session.languageTextCount = 50;
    EXPECT_EQ(PromptText(40), "");
    EXPECT_EQ(PromptText(50), "");
    EXPECT_EQ(PromptText(1), "");  // text 1 now lies inside the claimed index
    EXPECT_EQ(PromptText(51), "");
    EXPECT_EQ(PromptText(68), "YN= Continue? [Yes/no/=]");
}

TEST_F(PromptTextTest, ShortAndEmptyFiles) {
    Use(std::string("\x03\x00", 2));
    EXPECT_EQ(PromptText(1), "");
    EXPECT_EQ(PromptText(3), "");
    Use(std::string("\x01\x00\x04", 3));  // half an index word
    EXPECT_EQ(PromptText(1), "");
    Use(std::string("\x01\x00\x04\x00", 4));  // the last text has no colour byte
    EXPECT_EQ(PromptText(1), "");
    // The word after the last start is read too, so the file must reach two
    // bytes past the index: a colour byte alone is a failed read.
    Use(std::string("\x01\x00\x04\x00\x00", 5));
    EXPECT_EQ(PromptText(1), "");
    Use(std::string("\x01\x00\x04\x00\x00\x00", 6));  // colour byte and a terminator
    EXPECT_EQ(PromptText(1), "Y Yes");
}

TEST_F(PromptTextTest, LanguageCountWithoutAnOpenFileGivesEmptyText) {
    session.languageTextCount = 10;
    EXPECT_EQ(PromptText(1), "");
    EXPECT_EQ(PromptText(11), "");
    EXPECT_EQ(PromptText(40), "minutes");
}

TEST_F(PromptTextTest, GarbageFilesNeverReadOutOfBounds) {
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        std::string file(2 + random() % 400, '\0');
        for (char& c : file) c = static_cast<char>(random());
        // Keep the count small enough to walk every number and a few past it.
        raltest::PutWord(file, 0, static_cast<std::uint16_t>(random() % 200));
        Use(file);
        for (std::uint32_t n = 0; n <= session.languageTextCount + 3u; ++n) {
            EXPECT_LE(PromptText(static_cast<std::uint16_t>(n)).size(), 255u);
        }
    }
}

TEST(DefaultPromptTexts, EightySevenNumbers) {
    int count = 0;
    for (std::uint32_t n = 0; n <= 65535; ++n) {
        if (!DefaultPromptText(static_cast<std::uint16_t>(n)).empty()) ++count;
    }
    EXPECT_EQ(count, 87);
}

TEST(DefaultPromptTexts, ExactTexts) {
    struct Case {
        std::uint16_t number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1, "Y Yes"},
        {68, "YN= Continue? [Yes/no/=]"},
        {98, "Choose a user (enter the line number): "},
        {117, "ON "},
        {118, "OFF"},
        {169, "Name" + std::string(25, ' ') + "Line" + std::string(3, ' ') + "BaudRate" +
                  std::string(3, ' ') + "Status" + std::string(5, ' ') + "Location"},
        {175, "Quest'naire"},
        {251, "Sunday"},
        {257, "Saturday"},
        {274, "Delete ending   at line #"},
        {283, "Begin your message now. Words are wrapped automaticaly."},
        {297, "Q Quit"},
        {307, "To      :"},
        {322, "From    :"},
        {384, "Jan"},
        {395, "Dec"},
        {480, "DD-Mmm-YY"},
        {653, "Female"},
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultPromptText(c.number), c.text) << c.number;
    EXPECT_EQ(DefaultPromptText(169).size(), 66u);
    for (std::uint16_t n : {0, 3, 72, 73, 300, 383, 396, 473, 654}) {
        EXPECT_EQ(DefaultPromptText(n), "") << n;
    }
}

}  // namespace
