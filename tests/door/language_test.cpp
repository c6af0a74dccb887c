/*
 * Follows LoadLanguage down its chain of choices: the caller's entry in LANGUAGE.RA, language 1,
 * an ENGLISH.RAL in one of three directories, and at last the built-in texts. Each test lays out
 * files in scratch directories, usually sets the caller's language number, loads, and looks at the
 * messages, the pauses, the text count and the number left in the session. The pauses go through
 * the languageWait pointer, which the fixture swaps for a recorder so that no test really waits.
 */
#include "door/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

using bbsfiles::Bytes;

const std::string kFirst = "Unable to use requested .RAL file. Trying language 1.\r\n";
const std::string kSecond = "Unable to use language 1. Trying ENGLISH.RAL\r\n";
// Has no line end, unlike the two above, because the same text is also looked for in the log.
const std::string kWarning = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

// languageWait is a plain function pointer that can carry no state, so the recorded pauses live
// outside the fixture and SetUp empties them.
std::vector<unsigned> waits;
void RecordWait(unsigned ms) {
    waits.push_back(ms);
}

// A node directory (the current directory), the BBS system directory, the
// door's own directory and a directory for the language files.
class LanguageTest : public ::testing::Test {
   protected:
    void SetUp() override {
        start = dir.Subdir("node1");
        sys = dir.Subdir("ra");
        prog = dir.Subdir("door");
        lang = dir.Subdir("lang");
        bbsfiles::ResetSession(start, sys, prog);
        savedCwd = platform::CurrentDirectory();
        // Relative .RAL names and the first step of the ENGLISH.RAL search depend on the current
        // directory, so a test cannot go on if this change fails.
        ASSERT_EQ(platform::ChangeDirectory(start), platform::kDosOk);
        waits.clear();
        savedWait = languageWait;
        languageWait = RecordWait;
    }
    void TearDown() override {
        languageWait = savedWait;
        platform::ChangeDirectory(savedCwd);
        bbsfiles::ClearSession();
    }

    // Writes a .RAL file with `count` texts "<tag> 1", "<tag> 2", ...
    std::string Ral(const std::string& path, const std::string& tag, int count = 3) {
        // The number of texts comes back as languageTextCount. Tests give rival files different
        // counts, so the count alone tells which file was opened.
        std::vector<std::string> texts;
        for (int i = 1; i <= count; ++i) texts.push_back(tag + " " + std::to_string(i));
        bbsfiles::WriteRalFile(path, texts);
        return path;
    }

    std::string Load() {
        // Must exist before LoadLanguage prints, and is read before it goes out of scope.
        bbsfiles::CoutCapture capture;
        LoadLanguage();
        return capture.Text();
    }

    bbsfiles::ScratchDir dir{"language"};
    std::string start, sys, prog, lang, savedCwd;
    void (*savedWait)(unsigned) = nullptr;
};

TEST_F(LanguageTest, CallersLanguageIsUsedQuietly) {
    bbsfiles::WriteLanguageRaFile(
        sys + "LANGUAGE.RA",
        {bbsfiles::MakeLanguage("English", Ral(lang + "ENGLISH.RAL", "en", 3)),
         bbsfiles::MakeLanguage("Nederlands", Ral(lang + "DUTCH.RAL", "nl", 5), "C:\\RA\\NL")});
    // Language numbers start at 1, so 2 picks the second record and its 5 texts, not the 3 of the
    // first.
    Set(session.exitInfo, exitinfo::userLanguage, 2);
    EXPECT_EQ(Load(), "");
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(Get(session.languageEntry, languagera::name), "Nederlands");
    EXPECT_EQ(Get(session.languageEntry, languagera::textPath), "C:\\RA\\NL");
    EXPECT_EQ(session.languageTextCount, 5);
    EXPECT_TRUE(platform::IsOpen(session.languageFile));
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userLanguage), 2);

    CloseLanguage();
    EXPECT_EQ(session.languageTextCount, 0);
    EXPECT_FALSE(platform::IsOpen(session.languageFile));
}

TEST_F(LanguageTest, LanguageZeroIsServedAndReturnedAsOne) {
    bbsfiles::WriteLanguageRaFile(sys + "LANGUAGE.RA",
                                  {bbsfiles::MakeLanguage("English", Ral(lang + "E.RAL", "en"))});
    Set(session.exitInfo, exitinfo::userLanguage, 0);
    EXPECT_EQ(Load(), "");
    // Zero is replaced in the session by the number really used. A number that is merely not found
    // is kept, as the next test shows.
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userLanguage), 1);
    EXPECT_EQ(session.languageTextCount, 3);
}

TEST_F(LanguageTest, MissingLanguageFallsBackToLanguageOneAfterAPause) {
    bbsfiles::WriteLanguageRaFile(
        sys + "LANGUAGE.RA", {bbsfiles::MakeLanguage("English", Ral(lang + "E.RAL", "en", 4)),
                              bbsfiles::MakeLanguage("Deutsch", Ral(lang + "D.RAL", "de", 6))});
    // The list has two records, so 3 lies past its end. Language 1 is loaded with its 4 texts
    // after one pause of 1000 ms, while the session keeps the 3.
    Set(session.exitInfo, exitinfo::userLanguage, 3);
    EXPECT_EQ(Load(), kFirst);
    EXPECT_EQ(waits, std::vector<unsigned>{1000});
    EXPECT_EQ(Get(session.languageEntry, languagera::name), "English");
    EXPECT_EQ(session.languageTextCount, 4);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userLanguage),
              3);  // the caller's choice goes back as it was
}

TEST_F(LanguageTest, RecordWhoseRalFileIsMissingFallsBack) {
    bbsfiles::WriteLanguageRaFile(sys + "LANGUAGE.RA",
                                  {bbsfiles::MakeLanguage("English", Ral(lang + "E.RAL", "en", 4)),
                                   bbsfiles::MakeLanguage("Deutsch", lang + "GONE.RAL")});
    Set(session.exitInfo, exitinfo::userLanguage, 2);
    // A false result does not mean the session is untouched: the record is read into languageEntry
    // before its .RAL file is tried. LoadLanguage then replaces it with language 1.
    EXPECT_FALSE(FindLanguageEntry(2));
    EXPECT_EQ(Get(session.languageEntry, languagera::name),
              "Deutsch");  // the record just read stays
    EXPECT_EQ(Load(), kFirst);
    EXPECT_EQ(session.languageTextCount, 4);
}

TEST_F(LanguageTest, LanguageFileInStartDirectoryComesFirst) {
    // Both lists have a language 1, with 2 and 7 texts, so the count shows which list was read.
    // The spelling in mixed case must be found too.
    bbsfiles::WriteLanguageRaFile(start + "Language.Ra",
                                  {bbsfiles::MakeLanguage("Local", Ral(lang + "L.RAL", "l", 2))});
    bbsfiles::WriteLanguageRaFile(sys + "LANGUAGE.RA",
                                  {bbsfiles::MakeLanguage("System", Ral(lang + "S.RAL", "s", 7))});
    Set(session.exitInfo, exitinfo::userLanguage, 1);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Get(session.languageEntry, languagera::name), "Local");
    EXPECT_EQ(session.languageTextCount, 2);
}

TEST_F(LanguageTest, RelativeRalNameIsTakenFromTheCurrentDirectory) {
    // The list says "node.ral" without a directory and in other case than the file, so this passes
    // only if the name is looked up in the node directory regardless of case.
    Ral(start + "NODE.RAL", "n", 9);
    bbsfiles::WriteLanguageRaFile(sys + "LANGUAGE.RA",
                                  {bbsfiles::MakeLanguage("English", "node.ral")});
    Set(session.exitInfo, exitinfo::userLanguage, 1);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(session.languageTextCount, 9);
}

TEST_F(LanguageTest, NoLanguageListUsesEnglishRalFromProgramDirectory) {
    Ral(prog + "ENGLISH.RAL", "prog", 8);
    Ral(sys + "ENGLISH.RAL", "sys", 2);
    Set(session.exitInfo, exitinfo::userLanguage, 1);
    EXPECT_EQ(Load(), kFirst + kSecond);
    // Two messages are printed here but only one pause is made. The second pause comes only when
    // the ENGLISH.RAL search fails too.
    EXPECT_EQ(waits, std::vector<unsigned>{1000});
    // Zero marks that no listed language is in use; languageEntry is filled with a "Default"
    // record instead of one from a list.
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userLanguage), 0);
    EXPECT_EQ(Get(session.languageEntry, languagera::name), "Default");
    EXPECT_EQ(Get(session.languageEntry, languagera::ralFile), "ENGLISH.RAL");
    EXPECT_EQ(Get(session.languageEntry, languagera::textPath), "");
    EXPECT_EQ(session.languageTextCount, 8);
}

TEST_F(LanguageTest, FallbackSearchOrderIsCurrentThenProgramThenSystem) {
    struct Case {
        bool cwd, program, system;
        std::uint16_t wantCount;
    };
    // The wanted count names the directory: 1 for the current one, 2 for the program's, 3 for the
    // system's.
    const std::vector<Case> cases = {
        {true, true, true, 1},
        {false, true, true, 2},
        {false, false, true, 3},
        {true, false, true, 1},
    };
    for (const Case& c : cases) {
        bbsfiles::RemoveFile(start + "ENGLISH.RAL");
        bbsfiles::RemoveFile(prog + "ENGLISH.RAL");
        bbsfiles::RemoveFile(sys + "ENGLISH.RAL");
        if (c.cwd) Ral(start + "english.ral", "cwd", 1);
        if (c.program) Ral(prog + "ENGLISH.RAL", "prog", 2);
        if (c.system) Ral(sys + "English.Ral", "sys", 3);
        Load();
        EXPECT_EQ(session.languageTextCount, c.wantCount);
        // Sets the count back to zero, so the next round cannot pass on a count left from this
        // one.
        CloseLanguage();
        // These two were written in another spelling than the names removed at the top of the
        // loop, so they are removed under their own.
        bbsfiles::RemoveFile(start + "english.ral");
        bbsfiles::RemoveFile(sys + "English.Ral");
    }
}

TEST_F(LanguageTest, NothingAnywhereWarnsLogsAndRunsOnBuiltInTexts) {
    Set(session.exitInfo, exitinfo::userLanguage, 2);
    // The log line carries the time, so the clock is fixed to make the whole line comparable.
    bbsfiles::FixedClock clock(1994, 12, 21, 14, 3, 27);
    EXPECT_EQ(Load(), kFirst + kSecond + kWarning + "\r\n");
    EXPECT_EQ(waits, (std::vector<unsigned>{1000, 1000}));
    EXPECT_EQ(session.languageTextCount, 0);
    EXPECT_FALSE(platform::IsOpen(session.languageFile));
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userLanguage), 0);
    EXPECT_EQ(bbsfiles::ReadTextFile(prog + "TAVO.LOG"),
              "> 21-Dec 14:03:27 RA01 " + kWarning + "\r\n");
}

TEST_F(LanguageTest, BrokenLanguageListsCountAsNoEntry) {
    LanguageRecord good = bbsfiles::MakeLanguage("English", Ral(lang + "E.RAL", "en"));
    struct Case {
        const char* name;
        Bytes file;
        unsigned n;
    };
    // The first 233 bytes serve as a record cut short, alone and behind a whole one. A partly read
    // record must count as missing.
    Bytes half(good.bytes.begin(), good.bytes.begin() + 233);
    Bytes oneAndHalf = bbsfiles::RecordBytes(std::vector<LanguageRecord>{good});
    oneAndHalf.insert(oneAndHalf.end(), half.begin(), half.end());
    const std::vector<Case> cases = {
        {"half a record", half, 1},
        {"empty", {}, 1},
        {"second record half", oneAndHalf, 2},
        {"record 255 of one", bbsfiles::RecordBytes(std::vector<LanguageRecord>{good}), 255},
        {"language 0", bbsfiles::RecordBytes(std::vector<LanguageRecord>{good}), 0},
    };
    for (const Case& c : cases) {
        bbsfiles::WriteFileBytes(sys + "LANGUAGE.RA", c.file);
        EXPECT_FALSE(FindLanguageEntry(c.n)) << c.name;
    }
    // Uses the file of the last case, which holds one whole record. It shows that 255 and 0 failed
    // because of the number and not because of the file.
    EXPECT_TRUE(FindLanguageEntry(1));
}

TEST_F(LanguageTest, GarbageRecordNamesNoUsableFile) {
    LanguageRecord garbage;
    bbsfiles::FillRandom(garbage.bytes.data(), garbage.bytes.size(), 5);
    LanguageRecord empty = bbsfiles::MakeLanguage("Empty", "");
    LanguageRecord slashes = bbsfiles::MakeLanguage("Slashes", std::string(60, '\\'));
    // This path exists but is a directory, so existence alone must not make an entry usable.
    LanguageRecord directory = bbsfiles::MakeLanguage("Dir", lang);
    bbsfiles::WriteLanguageRaFile(sys + "LANGUAGE.RA", {garbage, empty, slashes, directory});
    for (unsigned n = 1; n <= 4; ++n) EXPECT_FALSE(FindLanguageEntry(n)) << n;
}

TEST_F(LanguageTest, RalShorterThanItsCountGivesNoTexts) {
    // Neither size can hold the text count at the start of the file. The .RAL file does exist, so
    // the entry counts as found: no message and no fallback, just zero texts and a closed file.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}}) {
        bbsfiles::WriteFileBytes(lang + "TINY.RAL", Bytes(size, 7));
        bbsfiles::WriteLanguageRaFile(sys + "LANGUAGE.RA",
                                      {bbsfiles::MakeLanguage("Tiny", lang + "TINY.RAL")});
        Set(session.exitInfo, exitinfo::userLanguage, 1);
        EXPECT_EQ(Load(), "") << size;
        EXPECT_EQ(session.languageTextCount, 0) << size;
        EXPECT_FALSE(platform::IsOpen(session.languageFile)) << size;
    }
}

TEST_F(LanguageTest, CloseWithoutFileOnlyClearsTheCount) {
    // A count without an open file, set by hand. Closing must still clear it, and a second close
    // must do no harm.
    session.languageTextCount = 12;
    CloseLanguage();
    EXPECT_EQ(session.languageTextCount, 0);
    CloseLanguage();
    EXPECT_EQ(session.languageTextCount, 0);
}

}  // namespace
