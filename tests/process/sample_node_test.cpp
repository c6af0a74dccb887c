// make-sample-node: the RemoteAccess files it writes are whole and valid.
#include <gtest/gtest.h>

#include <string>

#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/node_records.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "texts/prompt_texts.h"

namespace {

using bbsfiles::Bytes;

// Text n of a .RAL file as the door reads it: the stored start decoded, the
// colour byte skipped, the terminator (00h or FFh) dropped.
std::string RalText(const Bytes& ral, unsigned n) {
    // The first word of the file is the count, and it fills slot 0 of the table of two-byte
    // starts. Texts are therefore numbered from 1, and n must lie between 1 and count.
    unsigned count = LoadU16(ral.data());
    auto start = [&](unsigned k) {
        std::uint16_t stored = LoadU16(&ral[2 * k]);
        // The stored start is too high by its own high byte: 07D2h (2002) has high byte 7, so the
        // text begins at 1995.
        return static_cast<std::size_t>(stored - (stored >> 8));
    };
    std::size_t begin = start(n);
    // A text ends where the next one starts; the last has no next slot, so it runs to the end of
    // the file.
    std::size_t end = n == count ? ral.size() : start(n + 1);
    // The + 1 needs an entry of at least its colour byte, or the range would run backwards.
    std::string text(ral.begin() + static_cast<long>(begin) + 1,
                     ral.begin() + static_cast<long>(end));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\xFF')) text.pop_back();
    return text;
}

TEST(SampleNode, WritesAWholeSingleLineSystem) {
    bbsfiles::ScratchDir dir("sample");
    ASSERT_TRUE(doorproc::MakeSampleNode(dir.path, {}));

    Bytes config = bbsfiles::ReadFileBytes(dir.File("CONFIG.RA"));
    ASSERT_EQ(config.size(), ConfigRaImage::kSize);
    auto c = bbsfiles::ImageFromBytes<ConfigRaImage>(config);
    EXPECT_GE(Get(c, configra::version), 0x0200);
    EXPECT_EQ(Get(c, configra::systemPath), dir.path);
    EXPECT_EQ(Get(c, configra::logFileName), dir.path + "RA.LOG");
    EXPECT_EQ(Get(c, configra::multiLine), 0);
    // The sum is 0 only when both colours are 0, which would show black on black; 0 on 7 gives 112
    // and passes.
    EXPECT_NE(Get(c, configra::statusForeground) + 16 * Get(c, configra::statusBackground), 0);

    EXPECT_EQ(bbsfiles::ReadFileBytes(dir.File("MODEM.RA")).size(), ModemRaImage::kSize);
    Bytes limits = bbsfiles::ReadFileBytes(dir.File("LIMITS.RA"));
    // An empty file would pass the remainder check below, so it is ruled out first.
    EXPECT_FALSE(limits.empty());
    EXPECT_EQ(limits.size() % LimitsRecord::kSize, 0u);

    auto language =
        bbsfiles::ImageFromBytes<LanguageRecord>(bbsfiles::ReadFileBytes(dir.File("LANGUAGE.RA")));
    EXPECT_EQ(Get(language, languagera::ralFile), dir.path + "ENGLISH.RAL");

    auto info =
        bbsfiles::ImageFromBytes<ExitInfoImage>(bbsfiles::ReadFileBytes(dir.File("EXITINFO.BBS")));
    EXPECT_EQ(bbsfiles::ReadFileBytes(dir.File("EXITINFO.BBS")).size(), ExitInfoImage::kSize);
    EXPECT_EQ(Get(info, exitinfo::baudRate), 0);  // a local call
    EXPECT_EQ(Get(info, exitinfo::userName), "Jan Jansen");
    EXPECT_EQ(Get(info, exitinfo::timeLimit), 60);
    EXPECT_EQ(Get(info, exitinfo::userLanguage), 1);

    std::string dorInfo = bbsfiles::ReadTextFile(dir.File("DORINFO1.DEF"));
    // The line ends on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(dorInfo.find("\r\nCOM0\r\n"), std::string::npos);
    auto userOn = bbsfiles::ReadUserOnRecord(dir.File("USERON.BBS"), 0);
    EXPECT_EQ(Get(userOn, useron::name), "Jan Jansen");
    EXPECT_EQ(Get(userOn, useron::line), 1);
}

TEST(SampleNode, LanguageFileHoldsEveryBuiltInText) {
    bbsfiles::ScratchDir dir("sample");
    ASSERT_TRUE(doorproc::MakeSampleNode(dir.path, {}));
    Bytes ral = bbsfiles::ReadFileBytes(dir.File("ENGLISH.RAL"));
    // The count itself takes two bytes, so they must be there before it is read.
    ASSERT_GE(ral.size(), 2u);
    // With 999 or more slots, each start the loop looks up lies within the table; for n = 999,
    // RalText takes either the file's end or slot 1000.
    ASSERT_GE(LoadU16(ral.data()), 999);
    for (unsigned n = 1; n <= 999; ++n) {
        std::string builtIn = DefaultPromptText(static_cast<std::uint16_t>(n));
        // A number without a built-in text is not compared, so the file may hold anything there.
        if (!builtIn.empty()) {
            EXPECT_EQ(RalText(ral, n), builtIn) << "text " << n;
        }
    }
    // These three must have words in the file even if the loop passed over them for want of a
    // built-in text.
    for (unsigned n : {72u, 73u, 473u}) EXPECT_FALSE(RalText(ral, n).empty()) << "text " << n;
}

TEST(SampleNode, RemoteMultiLineCallerOnItsNode) {
    bbsfiles::ScratchDir dir("sample");
    ASSERT_TRUE(doorproc::MakeSampleNode(
        dir.path, {"--remote", "--multiline", "--node", "2", "--time", "25"}));
    auto c =
        bbsfiles::ImageFromBytes<ConfigRaImage>(bbsfiles::ReadFileBytes(dir.File("CONFIG.RA")));
    EXPECT_NE(Get(c, configra::multiLine), 0);
    // On a multi-line system the caller's drop files are in the node's own directory, while
    // CONFIG.RA and USERON.BBS stay in the system directory.
    auto info = bbsfiles::ImageFromBytes<ExitInfoImage>(
        bbsfiles::ReadFileBytes(dir.File("NODE2/EXITINFO.BBS")));
    EXPECT_EQ(Get(info, exitinfo::baudRate), 38400);
    EXPECT_EQ(Get(info, exitinfo::timeLimit), 25);
    EXPECT_NE(bbsfiles::ReadTextFile(dir.File("NODE2/DORINFO1.DEF")).find("\r\nCOM1\r\n"),
              std::string::npos);
    // The caller is the UserOn.BBS entry on line 2; another caller is on another line.
    auto other = bbsfiles::ReadUserOnRecord(dir.File("USERON.BBS"), 0);
    auto caller = bbsfiles::ReadUserOnRecord(dir.File("USERON.BBS"), 1);
    EXPECT_EQ(Get(caller, useron::name), "Jan Jansen");
    EXPECT_EQ(Get(caller, useron::line), 2);
    EXPECT_NE(Get(other, useron::line), 2);
}

TEST(SampleNode, DirectoryTooLongForConfigRaIsNamedRelatively) {
    bbsfiles::ScratchDir dir("sample");
    // The last directory name alone is 60 characters, before the scratch path in front of it and
    // the closing slash are added.
    std::string deep = dir.Subdir(std::string(60, 'd'));
    ASSERT_TRUE(doorproc::MakeSampleNode(deep, {}));
    auto c = bbsfiles::ImageFromBytes<ConfigRaImage>(bbsfiles::ReadFileBytes(deep + "CONFIG.RA"));
    EXPECT_EQ(Get(c, configra::systemPath), "./");
    // A second run over the same directory writes CONFIG.RA anew; the given path is stored as it
    // stands, though the files still go to deep.
    ASSERT_TRUE(doorproc::MakeSampleNode(deep, {"--system-path", "C:\\RA\\"}));
    c = bbsfiles::ImageFromBytes<ConfigRaImage>(bbsfiles::ReadFileBytes(deep + "CONFIG.RA"));
    EXPECT_EQ(Get(c, configra::systemPath), "C:\\RA\\");
}

}  // namespace
