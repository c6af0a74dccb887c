/*
 * Checks how DOS-style paths turn into Linux paths: a drive letter stands for a directory named by
 * an environment variable, and components match existing entries whatever their case. ResolverTest
 * builds a small RA tree in a scratch directory and points drive C at it, so resolving, creating,
 * replacing and changing directory all run against real entries. The environment and the current
 * directory belong to the whole process, so tests change them through scoped objects that put them
 * back. The last two tests cover the program's own path and environment lookup by exact name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/process/env.h"
#include "platform_fixtures.h"

namespace {

using platform_test::ScopedChdir;
using platform_test::ScopedEnv;
using platform_test::ScratchDir;

class ResolverTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // An empty path means the scratch directory could not be made. Going on would build names
        // such as "/RA" at the root of the real file system.
        ASSERT_FALSE(dir_.path().empty());
        dir_.MakeDir("RA/MsgBase");
        dir_.Write("RA/Config.Ra", "cfg");
        dir_.Write("RA/MsgBase/MSGINFO.BBS", "mi");
    }
    ScratchDir dir_;
    // Must stay declared after dir_: members are built in order, so the path exists by now, and
    // are destroyed in reverse, so the variable is restored before the directory goes.
    ScopedEnv driveC_{"TAVO_DRIVE_C", dir_.path()};
};

TEST_F(ResolverTest, DosAndLinuxPathsFindTheSameFiles) {
    const std::string ra = dir_ / "RA";
    struct Case {
        const char* path;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {"C:\\RA\\CONFIG.RA", ra + "/Config.Ra"},
        {"c:\\ra\\config.ra", ra + "/Config.Ra"},
        {"C:/RA/Config.Ra", ra + "/Config.Ra"},
        {"C:\\RA\\MSGBASE\\msginfo.bbs", ra + "/MsgBase/MSGINFO.BBS"},
        {"C:\\RA\\MSGBASE\\", ra + "/MsgBase/"},
        {"C:\\RA\\NEW\\FILE.DAT", ra + "/NEW/FILE.DAT"},  // missing: kept as written
        {"C:\\RA\\msgbase\\..\\CONFIG.RA", ra + "/MsgBase/../Config.Ra"},
        {"C:\\", dir_.path() + "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ResolvePath(c.path), c.resolved) << c.path;
    std::string linux = dir_.path() + "/ra/CONFIG.RA";
    EXPECT_EQ(platform::ResolvePath(linux), ra + "/Config.Ra");
}

TEST_F(ResolverTest, DriveWithoutVariableIsTheRoot) {
    // nullopt unsets any inherited value, so drive Q has no directory and Q:\TMP is looked up from
    // the root, where it matches /tmp.
    ScopedEnv noDrive("TAVO_DRIVE_Q", std::nullopt);
    EXPECT_EQ(platform::ResolvePath("Q:\\TMP"), "/tmp");
    EXPECT_EQ(platform::ResolvePath("q:\\"), "/");
    EXPECT_EQ(platform::ResolvePath(""), "");
}

TEST_F(ResolverTest, RelativePathsStayRelativeToTheCurrentDirectory) {
    ScopedChdir cd(dir_.path());
    EXPECT_EQ(platform::ResolvePath("ra\\config.ra"), "RA/Config.Ra");
    // Config.Ra lies in RA, not here, so nothing matches and the name comes back as written.
    EXPECT_EQ(platform::ResolvePath("config.ra"), "config.ra");
    EXPECT_TRUE(platform::FileExists("RA\\CONFIG.RA"));
    EXPECT_FALSE(platform::FileExists("RA\\NOPE.RA"));
    EXPECT_TRUE(platform::FileExists("C:\\RA\\MSGBASE"));  // any kind of entry
}

TEST_F(ResolverTest, OfSeveralSpellingsTheSmallestNameWins) {
    dir_.Write("RA/userdoes.1", "lower");
    dir_.Write("RA/UserDoes.1", "mixed");
    // Neither file is spelled USERDOES.1, so byte order decides: 'U' (0x55) comes before 'u'
    // (0x75).
    EXPECT_EQ(platform::ResolvePath("C:\\RA\\USERDOES.1"), dir_ / "RA/UserDoes.1");
    EXPECT_EQ(platform::ResolvePath("C:\\RA\\userdoes.1"), dir_ / "RA/userdoes.1");  // exact first
}

TEST_F(ResolverTest, CreatingWhereAMatchExistsUsesTheExistingFile) {
    platform::DosFile f;
    ASSERT_EQ(platform::CreateFile(f, "C:\\RA\\CONFIG.RA", platform::Share::DenyAll),
              platform::kDosOk);
    ASSERT_EQ(platform::WriteBlock(f, "new", 3), platform::kDosOk);
    platform::CloseFile(f);
    EXPECT_EQ(dir_.Read("RA/Config.Ra"), "new");

    ASSERT_EQ(platform::AppendFile(f, "c:\\ra\\config.RA", platform::Share::DenyNone),
              platform::kDosOk);
    ASSERT_EQ(platform::WriteBlock(f, "+", 1), platform::kDosOk);
    platform::CloseFile(f);
    ASSERT_EQ(platform::ReplaceFile("C:\\RA\\CONFIG.RA", "whole", 5), platform::kDosOk);
    EXPECT_EQ(dir_.Read("RA/Config.Ra"), "whole");

    // Config.Ra and MsgBase are the two entries expected. A new CONFIG.RA or a leftover temporary
    // would make three.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "RA")) {
        names.push_back(e.path().filename());
    }
    EXPECT_EQ(names.size(), 2u) << "no second spelling, no temporary left";
}

TEST_F(ResolverTest, FullPathIsAbsoluteAndLexicallyClean) {
    ScopedChdir cd(dir_ / "RA");
    const std::string ra = dir_ / "RA";
    EXPECT_EQ(platform::FullPath("config.ra"), ra + "/Config.Ra");
    // FullPath folds "MSGBASE\.." away, whereas ResolvePath keeps the ".." in its result.
    EXPECT_EQ(platform::FullPath(".\\MSGBASE\\..\\x.dat"), ra + "/x.dat");
    EXPECT_EQ(platform::FullPath("C:\\RA\\.\\MSGBASE\\"), ra + "/MsgBase/");
    EXPECT_EQ(platform::FullPath("/../../etc//passwd"), "/etc/passwd");
    EXPECT_EQ(platform::FullPath(""), platform::CurrentDirectory());
}

TEST_F(ResolverTest, ChangeDirectoryGoesThroughTheResolver) {
    // Needed for its destructor: it leaves the scratch tree before dir_ removes it.
    ScopedChdir back(dir_.path());
    EXPECT_EQ(platform::ChangeDirectory("C:\\ra\\msgbase"), platform::kDosOk);
    EXPECT_EQ(platform::CurrentDirectory(), dir_ / "RA/MsgBase");
    EXPECT_EQ(platform::ChangeDirectory("C:\\RA\\NOWHERE"), platform::kDosPathNotFound);
    // A plain file gives the same error as a missing directory, and neither failure moves the
    // current directory.
    EXPECT_EQ(platform::ChangeDirectory("C:\\RA\\CONFIG.RA"), platform::kDosPathNotFound);
    EXPECT_EQ(platform::CurrentDirectory(), dir_ / "RA/MsgBase");
}

TEST(ProgramFileTest, IsTheRunningExecutable) {
    std::string exe = platform::ProgramFilePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("fortuinv_tests"), std::string::npos);
}

TEST(EnvTest, ExactNamesOnly) {
    ScopedEnv set("TAVO_TEST_VALUE", "a b");
    ScopedEnv empty("TAVO_TEST_EMPTY", "");
    EXPECT_EQ(platform::GetEnv("TAVO_TEST_VALUE"), "a b");
    EXPECT_EQ(platform::GetEnv("TAVO_TEST_EMPTY"), "");
    EXPECT_EQ(platform::GetEnv("tavo_test_value"), std::nullopt);
    // The entry reads "TAVO_TEST_VALUE=a b", so a lookup comparing only the start of entries would
    // wrongly match here.
    EXPECT_EQ(platform::GetEnv("TAVO_TEST_VALUE=a"), std::nullopt);
    EXPECT_EQ(platform::GetEnv(""), std::nullopt);
}

}  // namespace
