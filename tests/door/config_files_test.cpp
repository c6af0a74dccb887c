/*
 * Runs ReadConfigFiles and ApplySecurityLimits against files in scratch directories and checks
 * what they leave in the global session. The first function looks for CONFIG.RA and MODEM.RA and
 * derives the BBS kind, the system directory and the drop file path from them. The second picks a
 * record from LIMITS.RA and turns it into a time limit and a download limit. Neither takes a path,
 * so a test has to reset the session and put its files in place before the call. The session is
 * shared by the whole process, which is why the fixture resets it before a test and clears it
 * afterwards.
 */
#include "door/config_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

using bbsfiles::Bytes;

class ConfigFilesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // The returned path ends in a slash, so tests append a bare file name to it.
        start = dir.Subdir("node1");
        sys = dir.Subdir("ra");
        bbsfiles::ResetSession(start, sys, dir.Subdir("door"));
    }
    void TearDown() override { bbsfiles::ClearSession(); }

    // The capture has to exist before the call and still be alive when its text is taken, so both
    // happen inside this one scope.
    std::string ReadCaptured() {
        bbsfiles::CoutCapture capture;
        ReadConfigFiles();
        return capture.Text();
    }

    bbsfiles::ScratchDir dir{"config"};
    std::string start, sys;
};

// The space after \xFE matters to the compiler as well: a hex escape takes in every hex digit that
// follows, and the E of "Error" is one. Tests compare these messages as the whole output, so the
// leading space here and its absence in the next message both count.
const std::string kNoConfig = " \xFE Error opening CONFIG.RA!\r\n";
const std::string kNoModem = "\xFE Error opening MODEM.RA\r\n";

TEST_F(ConfigFilesTest, StartDirectoryComesBeforeSystemDirectory) {
    // The two CONFIG.RA files name different system directories, so session.systemDir shows
    // afterwards which of them was read.
    std::string other = dir.Subdir("elsewhere");
    bbsfiles::WriteConfigRaFile(start + "CONFIG.RA", bbsfiles::SampleConfigRa(sys));
    bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", bbsfiles::SampleConfigRa(other));
    // MODEM.RA exists only in the system directory. Finding CONFIG.RA in the start directory must
    // therefore not tie the search for MODEM.RA to that place.
    bbsfiles::WriteModemRaFile(sys + "MODEM.RA", bbsfiles::SampleModemRa());
    EXPECT_EQ(ReadCaptured(), "");
    EXPECT_TRUE(session.configRaRead);
    EXPECT_EQ(session.systemDir, sys);  // a Linux directory keeps its own trailing slash
    EXPECT_EQ(session.bbsKind, BbsKind::RemoteAccess);
    EXPECT_TRUE(session.modemRaRead);
}

TEST_F(ConfigFilesTest, SystemDirectoryWhenStartHasNone) {
    ConfigRaImage config = bbsfiles::SampleConfigRa(sys);
    Set(config, configra::logStyle, 1);
    // The names are written in mixed case on purpose: the lookup has to find them on a file system
    // that tells upper from lower case.
    bbsfiles::WriteConfigRaFile(sys + "config.ra", config);
    ModemRaImage modem = bbsfiles::SampleModemRa();
    Set(modem, modemra::breakSwitch, 1);
    bbsfiles::WriteModemRaFile(sys + "Modem.RA", modem);
    EXPECT_EQ(ReadCaptured(), "");
    // Whole images are compared, so deriving the session's own fields must not alter a byte of
    // what was read.
    EXPECT_EQ(session.configRa.bytes, config.bytes);
    EXPECT_EQ(session.modemRa.bytes, modem.bytes);
}

TEST_F(ConfigFilesTest, NoConfigAnywhereKeepsDefaultsAndIsUndetected) {
    // Taken before the read, because ResetSession has already put the start-up defaults into the
    // image and a failed open must leave them there.
    ConfigRaImage defaults = session.configRa;
    std::string out = ReadCaptured();
    // The output is the CONFIG.RA message alone. An attempt at MODEM.RA would have added its own
    // message, as that file is missing too.
    EXPECT_EQ(out, kNoConfig);
    EXPECT_FALSE(session.configRaRead);
    EXPECT_FALSE(session.modemRaRead);
    EXPECT_EQ(session.configRa.bytes, defaults.bytes);
    EXPECT_EQ(session.bbsKind, BbsKind::Undetected);
    EXPECT_EQ(session.systemDir, "");
}

TEST_F(ConfigFilesTest, OldVersionIsUndetectedAndModemIsNotRead) {
    ConfigRaImage config = bbsfiles::SampleConfigRa(sys);
    // High byte 1 with the largest low byte, 255: still too old, so the low byte cannot rescue an
    // old major version.
    Set(config, configra::version, 0x01FF);
    bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", config);
    bbsfiles::WriteModemRaFile(sys + "MODEM.RA", bbsfiles::SampleModemRa());
    EXPECT_EQ(ReadCaptured(), "");
    // configRaRead says only that the file was opened and read; whether its version is accepted
    // shows in bbsKind.
    EXPECT_TRUE(session.configRaRead);
    EXPECT_EQ(session.bbsKind, BbsKind::Undetected);
    EXPECT_FALSE(session.modemRaRead);
}

TEST_F(ConfigFilesTest, MissingModemIsReportedAndTheImageStaysZero) {
    bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", bbsfiles::SampleConfigRa(sys));
    EXPECT_EQ(ReadCaptured(), kNoModem);
    EXPECT_FALSE(session.modemRaRead);
    // A value-initialized image is all zeros. The missing file costs nothing but the modem data:
    // the BBS is still recognized below.
    EXPECT_EQ(session.modemRa.bytes, ModemRaImage{}.bytes);
    EXPECT_EQ(session.bbsKind, BbsKind::RemoteAccess);
}

TEST_F(ConfigFilesTest, ShortAndLongFilesFillOnlyTheImage) {
    // Ten bytes: the version and a little more; everything else keeps the start-up defaults.
    ConfigRaImage config = bbsfiles::SampleConfigRa(sys);
    bbsfiles::WriteImageFile(sys + "CONFIG.RA", config, 10);
    // The expected image starts from the defaults in the session, so it must be copied before the
    // read; then the ten bytes that are in the file are laid over it.
    ConfigRaImage want = session.configRa;
    for (std::size_t i = 0; i < 10; ++i) want.bytes[i] = config.bytes[i];
    bbsfiles::WriteFileBytes(start + "MODEM.RA",
                             bbsfiles::RandomBytes(5000, 3));  // no system path now
    ReadCaptured();
    EXPECT_EQ(session.configRa.bytes, want.bytes);
    // This field lies beyond the tenth byte, so the default log in the program directory survives.
    EXPECT_EQ(Get(session.configRa, configra::logFileName), session.programDir + "TAVO.LOG");
    EXPECT_EQ(session.systemDir, "");
    // The same size and seed give the same bytes again, and the image takes only as many of the
    // 5000 as it can hold.
    EXPECT_EQ(session.modemRa.bytes,
              bbsfiles::ImageFromBytes<ModemRaImage>(bbsfiles::RandomBytes(5000, 3)).bytes);

    // An empty CONFIG.RA is read (nothing) and is too old.
    bbsfiles::ResetSession(start, sys);
    bbsfiles::WriteFileBytes(sys + "CONFIG.RA", Bytes{});
    EXPECT_EQ(ReadCaptured(), "");
    EXPECT_TRUE(session.configRaRead);
    EXPECT_EQ(session.bbsKind, BbsKind::Undetected);
}

TEST_F(ConfigFilesTest, ExitInfoPathFollowsMultiLineFlag) {
    bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", bbsfiles::SampleConfigRa(sys));
    bbsfiles::WriteFileBytes(sys + "EXITINFO.BBS", Bytes{1, 2, 3});
    // A text that is no path at all, so the checks below pass only if the read replaces it.
    session.exitInfoPath = "as start-up set it";
    ReadCaptured();
    ASSERT_FALSE(session.exitInfoPath.empty());
    EXPECT_EQ(session.exitInfoPath.front(), '/');
    // Both sides are resolved first, so the test asks for the same file and not for the same
    // spelling.
    EXPECT_EQ(platform::ResolvePath(session.exitInfoPath),
              platform::ResolvePath(sys + "EXITINFO.BBS"));
    EXPECT_TRUE(platform::FileExists(session.exitInfoPath));

    ConfigRaImage multi = bbsfiles::SampleConfigRa(sys);
    Set(multi, configra::multiLine, 1);
    bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", multi);
    // With the multi-line flag set, the path from start-up must stay, even though an EXITINFO.BBS
    // also lies in the system directory.
    session.exitInfoPath = start + "EXITINFO.BBS";
    ReadCaptured();
    EXPECT_EQ(session.exitInfoPath, start + "EXITINFO.BBS");
}

TEST_F(ConfigFilesTest, DosSystemPathThroughTheDriveMap) {
    // C:\RA\ with drive C in the scratch directory.
    ::setenv("TAVO_DRIVE_C", dir.path.c_str(), 1);
    // The directory on disk is "ra" while the configuration says "RA", so the mapping has to
    // ignore case as well as replace the drive.
    bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", bbsfiles::SampleConfigRa("C:\\RA"));
    bbsfiles::WriteFileBytes(sys + "EXITINFO.BBS", Bytes{1});
    ReadCaptured();
    ::unsetenv("TAVO_DRIVE_C");
    // The DOS form is kept in systemDir and gains the backslash it lacked; only the drop file path
    // becomes a host path.
    EXPECT_EQ(session.systemDir, "C:\\RA\\");
    EXPECT_EQ(session.exitInfoPath.front(), '/');
    // "EXITINFO.BBS" is 12 characters long. The variable is already unset here, so the path has to
    // have been translated during the read.
    EXPECT_EQ(session.exitInfoPath.substr(session.exitInfoPath.size() - 12), "EXITINFO.BBS");
    EXPECT_EQ(platform::ResolvePath(session.exitInfoPath),
              platform::ResolvePath(sys + "EXITINFO.BBS"));
}

TEST_F(ConfigFilesTest, GarbageSystemPathsAreHarmless) {
    for (std::string path :
         {std::string(60, '\\'), std::string(60, 'x'), std::string("\xFF\x01:::")}) {
        bbsfiles::ResetSession(start, sys);
        bbsfiles::WriteConfigRaFile(sys + "CONFIG.RA", bbsfiles::SampleConfigRa(path));
        ReadCaptured();
        EXPECT_FALSE(session.systemDir.empty());
        // A separator is added only where none is there: sixty x's gain a backslash, while a path
        // that ends in a backslash or a colon keeps its last character.
        EXPECT_EQ(session.systemDir.back(), path.back() == ':' ? ':' : '\\');
        EXPECT_EQ(session.exitInfoPath.front(), '/');
    }
}

// ---- LIMITS.RA ------------------------------------------------------------------

class SecurityLimitsTest : public ConfigFilesTest {
   protected:
    // The base SetUp has to run first, since it resets the session and would wipe these values. 77
    // and 777 are results no case in the table expects, so a field that was not written stands
    // out.
    void SetUp() override {
        ConfigFilesTest::SetUp();
        Set(session.exitInfo, exitinfo::userSecurity, 20);
        Set(session.exitInfo, exitinfo::timeLimit, 77);
        Set(session.exitInfo, exitinfo::downloadLimit, 777);
    }
    static LimitsRecord Level(std::uint16_t level, std::uint16_t minutes, std::uint16_t download) {
        LimitsRecord rec = bbsfiles::MakeLimits(level, minutes);
        bbsfiles::SetDownloadLimit(rec, 0, download);
        return rec;
    }
};

// The record with the highest level that does not exceed the new level wins, wherever it stands in
// the file. Level 60 against records 10, 50 and 100 takes 50, hence 90 minutes and a download
// limit of 5.
TEST_F(SecurityLimitsTest, HighestLevelNotAboveTheNewOneApplies) {
    struct Case {
        const char* name;
        std::vector<LimitsRecord> records;
        std::uint16_t newLevel;
        // Signed, because minutes used can be negative and then add time: 100 minutes with -5 used
        // gives 105.
        std::int16_t elapsed;
        std::uint16_t wantTime, wantDownload;
    };
    // The time is the record's minutes less the minutes used, held between 1 and 65535. So 60 - 30
    // gives 30, 20 - 30 gives 1, 40000 - 100 gives 39900, and 65535 + 10 stays at 65535. Where no
    // record fits, the zero record applies, which means 1 minute and no download.
    const std::vector<Case> cases = {
        {"60 takes 50", {Level(10, 30, 1), Level(50, 90, 5), Level(100, 120, 10)}, 60, 0, 90, 5},
        {"exact level", {Level(10, 30, 1), Level(50, 90, 5), Level(100, 120, 10)}, 100, 0, 120, 10},
        {"below all: zero record", {Level(10, 30, 1), Level(50, 90, 5)}, 5, 0, 1, 0},
        {"same level twice: first", {Level(50, 40, 4), Level(50, 80, 8)}, 50, 0, 40, 4},
        {"level 0 never chosen", {Level(0, 200, 9)}, 0, 0, 1, 0},
        {"level 0 record passed over", {Level(0, 200, 9)}, 10, 0, 1, 0},
        {"any order", {Level(100, 120, 10), Level(50, 90, 5), Level(10, 30, 1)}, 99, 0, 90, 5},
        {"30 used of 60", {Level(50, 60, 5)}, 50, 30, 30, 5},
        {"30 used of 20", {Level(50, 20, 5)}, 50, 30, 1, 5},
        {"used equals minutes", {Level(50, 30, 5)}, 50, 30, 1, 5},
        {"minutes above 32767", {Level(50, 40000, 5)}, 50, 100, 39900, 5},
        {"negative minutes used", {Level(50, 100, 5)}, 50, -5, 105, 5},
        {"no word wrap", {Level(50, 65535, 5)}, 50, -10, 65535, 5},
        {"levels above 32767", {Level(40000, 50, 3), Level(65535, 70, 7)}, 65535, 0, 70, 7},
    };
    for (const Case& c : cases) {
        bbsfiles::WriteLimitsFile(sys + "LIMITS.RA", c.records);
        Set(session.exitInfo, exitinfo::userElapsed, c.elapsed);
        ApplySecurityLimits(c.newLevel);
        EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), c.wantTime) << c.name;
        EXPECT_EQ(Get(session.exitInfo, exitinfo::downloadLimit), c.wantDownload) << c.name;
        // The new level itself is stored, not the level of the record chosen: 60 stays 60 although
        // record 50 supplied the limits.
        EXPECT_EQ(Get(session.exitInfo, exitinfo::userSecurity), c.newLevel) << c.name;
    }
}

TEST_F(SecurityLimitsTest, DownloadLimitByConnectionSpeed) {
    LimitsRecord rec = bbsfiles::MakeLimits(50, 60);
    // Gives the speed entries different values counted from 1000, so the limit that comes back
    // tells which word of the record was read.
    bbsfiles::SetDistinctDownloadLimits(rec, 1000);
    bbsfiles::WriteLimitsFile(sys + "LIMITS.RA", {rec});
    std::vector<bbsfiles::SpeedOffset> cases = bbsfiles::LimitsSpeedOffsets();
    // Speeds without an entry of their own share one fallback. 2401 checks that a near miss is not
    // rounded to 2400.
    for (std::uint16_t other : {110, 2401, 64000, 65535})
        cases.push_back({other, bbsfiles::kLimitsOtherSpeedOffset});
    for (const bbsfiles::SpeedOffset& c : cases) {
        Set(session.exitInfo, exitinfo::baudRate, c.speed);
        ApplySecurityLimits(50);
        EXPECT_EQ(Get(session.exitInfo, exitinfo::downloadLimit), 1000 + c.offset)
            << c.speed << " bps";
    }
    // The odd offsets: 31200 bps reads the word at 63 and 64.
    Set(session.exitInfo, exitinfo::baudRate, 31200);
    // The low byte comes first, so 0x34 followed by 0x12 reads as 0x1234.
    rec.bytes[63] = 0x34;
    rec.bytes[64] = 0x12;
    // The change above was made in memory only; ApplySecurityLimits reads the file, so it has to
    // be written again.
    bbsfiles::WriteLimitsFile(sys + "LIMITS.RA", {rec});
    ApplySecurityLimits(50);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::downloadLimit), 0x1234);
}

TEST_F(SecurityLimitsTest, MissingFileChangesOnlyTheLevel) {
    ApplySecurityLimits(60);
    // The level is stored even when there is no LIMITS.RA to take limits from.
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userSecurity), 60);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 77);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::downloadLimit), 777);
}

TEST_F(SecurityLimitsTest, StartDirectoryFileComesFirst) {
    bbsfiles::WriteLimitsFile(start + "LIMITS.RA", {Level(50, 45, 4)});
    bbsfiles::WriteLimitsFile(sys + "LIMITS.RA", {Level(50, 99, 9)});
    ApplySecurityLimits(50);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 45);
}

TEST_F(SecurityLimitsTest, TrailingPartialRecordIsPassedOver) {
    Bytes file =
        bbsfiles::RecordBytes(std::vector<LimitsRecord>{Level(10, 30, 1), Level(20, 40, 2)});
    LimitsRecord partial = Level(55, 99, 9);
    // Forty bytes of a level 55 record. If it counted, it would beat level 20 for a new level of
    // 60 and give 99 minutes instead of 40.
    file.insert(file.end(), partial.bytes.begin(), partial.bytes.begin() + 40);
    bbsfiles::WriteFileBytes(sys + "LIMITS.RA", file);
    ApplySecurityLimits(60);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 40);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::downloadLimit), 2);

    // Nothing but a partial record, or nothing at all: the zero record.
    for (std::size_t size : {std::size_t{0}, std::size_t{79}}) {
        bbsfiles::WriteFileBytes(sys + "LIMITS.RA",
                                 Bytes(partial.bytes.begin(), partial.bytes.begin() + size));
        ApplySecurityLimits(60);
        // The zero record has 0 minutes, and the lower bound raises that to 1.
        EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 1) << size;
        EXPECT_EQ(Get(session.exitInfo, exitinfo::downloadLimit), 0) << size;
    }
}

}  // namespace
