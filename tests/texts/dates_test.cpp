/*
 * Checks the date and time texts against fixed input instead of the running clock. DateTimeNowTest
 * points the global dateTimeSource at FixedClock, so DateNow and TimeNow format whatever SetNow
 * stored last; SetNow must therefore come before the call. FormatDateTest builds on the language
 * file fixture, because month names are looked up as prompt texts, and it also guards the
 * session's exitInfo, which holds the caller's own date format. Both fixtures put the globals
 * back, so test order does not matter.
 */
#include "texts/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/session.h"
#include "texts/prompt_texts.h"
#include "texts/ral_file.h"

namespace {

// dateTimeSource is a plain function pointer and cannot carry state, so the time to return has to
// live in a variable that FixedClock can reach.
platform::DateTime fixedNow;
platform::DateTime FixedClock() {
    return fixedNow;
}

class DateTimeNowTest : public ::testing::Test {
   protected:
    void SetUp() override {
        savedSource_ = dateTimeSource;
        dateTimeSource = FixedClock;
    }
    void TearDown() override { dateTimeSource = savedSource_; }

    static void SetNow(int year, int month, int day, int hour, int minute, int second,
                       int hundredths) {
        // The values follow the field order of DateTime; the fourth one, between day and hour,
        // stays 0 throughout these tests.
        fixedNow = {year, month, day, 0, hour, minute, second, hundredths};
    }

    platform::DateTime (*savedSource_)() = nullptr;
};

TEST_F(DateTimeNowTest, DateNowIsMonthDayYearWithLeadingZeros) {
    SetNow(2001, 3, 2, 0, 0, 0, 0);
    EXPECT_EQ(DateNow(), "03-02-01");
    SetNow(2026, 12, 21, 0, 0, 0, 0);
    EXPECT_EQ(DateNow(), "12-21-26");
    SetNow(2000, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(DateNow(), "01-01-00");
    SetNow(1999, 10, 31, 0, 0, 0, 0);
    EXPECT_EQ(DateNow(), "10-31-99");
}

TEST_F(DateTimeNowTest, TimeNowParts) {
    SetNow(2026, 1, 1, 9, 5, 3, 7);
    EXPECT_EQ(TimeNow(), "09:05");
    EXPECT_EQ(TimeNow(true), "09:05:03");
    EXPECT_EQ(TimeNow(true, true), "09:05:03.07");
    // Each switch adds its own part.
    EXPECT_EQ(TimeNow(false, true), "09:05.07");
    SetNow(2026, 1, 1, 23, 59, 59, 99);
    EXPECT_EQ(TimeNow(true, true), "23:59:59.99");
    SetNow(2026, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(TimeNow(true), "00:00:00");
}

// SetUp has already replaced the source by now, so the test looks at the saved pointer, which is
// the value in force before the fixture touched it.
TEST_F(DateTimeNowTest, TheDefaultSourceIsTheSystemClock) {
    EXPECT_EQ(savedSource_, &platform::LocalNow);
}

class FormatDateTest : public raltest::LanguageFileTest {
   protected:
    void SetUp() override {
        LanguageFileTest::SetUp();
        savedExitInfo_ = session.exitInfo;
    }
    // The base class closes and removes the language file last, the reverse of the order in SetUp.
    void TearDown() override {
        session.exitInfo = savedExitInfo_;
        LanguageFileTest::TearDown();
    }
    ExitInfoImage savedExitInfo_;
};

TEST_F(FormatDateTest, FormatsAndInvalidDates) {
    struct Case {
        std::string stored;
        std::uint8_t format;
        const char* want;
    };
    // Parts are taken by position: two characters each for month, day and year, which is why
    // "1-21-26" fails, its month being read as "1-". Formats 1 to 3 write their own dashes and
    // append one blank, without padding to a width: "12-21-9" in format 3 gives "9-12-21 ". Format
    // 4 keeps the stored separators and adds no blank.
    const std::vector<Case> cases = {
        {"12-21-26", 1, "21-12-26 "},
        {"12-21-26", 2, "12-21-26 "},
        {"12-21-26", 3, "26-12-21 "},
        {"12-21-26", 4, "21-Dec-26"},
        {"01-05-97", 1, "05-01-97 "},
        {"01-05-97", 4, "05-Jan-97"},
        {"02-30-99", 1, "30-02-99 "},  // no calendar check
        {"12-31-00", 2, "12-31-00 "},
        {"12-21-26", 9, "21-Dec-26"},  // an unknown format is format 4
        {"12-21-26 and more", 1, "21-12-26 "},
        // Parts are copied as stored.
        {" 1- 5-97", 1, " 5- 1-97 "},
        {"12/21/26", 1, "21-12-26 "},
        {"12/21/26", 4, "21/Dec/26"},
        {"12-21-9", 3, "9-12-21 "},
        {"13-01-99", 1, "Invalid  "},
        {"00-01-99", 1, "Invalid  "},
        {"12-00-99", 1, "Invalid  "},
        {"12-32-99", 1, "Invalid  "},
        {"", 1, "Invalid  "},
        {"", 0, "Invalid  "},
        // A year that is not a number reads as 0, which is a valid year.
        {"12-21", 1, "21-12- "},
        {"12-21-xx", 1, "21-12-xx "},
        {"12-21-?", 4, "21-Dec-?"},
        {"12-xx-26", 1, "Invalid  "},
        {"-1-21-26", 1, "Invalid  "},
        {"1-21-26", 1, "Invalid  "},
        {"$C-21-26", 1, "21-$C-26 "},  // the month reads as hexadecimal 12
        {std::string(300, '\xFF'), 4, "Invalid  "},
    };
    // The unary plus turns the 8-bit format into an int, so a failure prints a number and not a
    // control character.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDate(c.stored, c.format), c.want) << c.stored << " / " << +c.format;
    }
}

TEST_F(FormatDateTest, FormatZeroIsTheCallersOwn) {
    struct Case {
        std::uint8_t userFormat;
        const char* want;
    };
    const std::vector<Case> cases = {
        {0, "21-Dec-26"}, {1, "21-12-26 "}, {2, "12-21-26 "},
        {3, "26-12-21 "}, {4, "21-Dec-26"}, {7, "21-Dec-26"},
    };
    for (const auto& c : cases) {
        // Formats 0 and 7 in the caller's record are no known format either, so they end at format
        // 4 like an unknown argument does.
        Set(session.exitInfo, exitinfo::userDateFormat, c.userFormat);
        EXPECT_EQ(FormatDate("12-21-26", 0), c.want) << +c.userFormat;
    }
    // An explicit format wins over the caller's.
    Set(session.exitInfo, exitinfo::userDateFormat, 1);
    EXPECT_EQ(FormatDate("12-21-26", 3), "26-12-21 ");
}

TEST_F(FormatDateTest, MonthNamesComeFromTheLanguageFile) {
    // Texts 1 to 383 empty, 384 onwards the language's month names.
    std::vector<raltest::Entry> entries(395, {0, std::string(1, '\0')});
    // Text numbers start at 1 and the vector at 0, hence the minus one. The explicit length 8
    // keeps the closing zero byte in the string. June is text 384 + 5 = 389 and stays empty for
    // the fallback check.
    entries[384 - 1] = {0, std::string("Januari\0", 8)};
    entries[395 - 1] = {0, std::string("December\0", 9)};
    Use(entries);
    EXPECT_EQ(FormatDate("01-05-97", 4), "05-Januari-97");
    EXPECT_EQ(FormatDate("12-21-26", 4), "21-December-26");
    // An empty language text falls back to the built-in name.
    EXPECT_EQ(FormatDate("06-01-98", 4), "01-Jun-98");
}

TEST_F(FormatDateTest, ColouredMonthNamesGiveTheNameAlone) {
    // A date goes into the BBS log and onto the status line, where a colour code
    // would only show as text.
    std::vector<raltest::Entry> entries(395, {0, std::string(1, '\0')});
    // Colour 14 makes PromptText put "`A14:" in front of the name, while FormatDate must return
    // the date without it.
    entries[384 - 1] = {14, std::string("Jan\0", 4)};
    Use(entries);
    EXPECT_EQ(FormatDate("01-05-97", 4), "05-Jan-97");
    EXPECT_EQ(PromptText(384), "`A14:Jan");
}

}  // namespace
