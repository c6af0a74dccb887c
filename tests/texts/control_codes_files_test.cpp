// The files the control codes read: MsgInfo.Bbs, Users.Bbs, FGROUPS.RA and
// MGROUPS.RA, made in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/session.h"
#include "texts/control_codes.h"
#include "texts/control_codes_support.h"
#include "texts/text_files.h"
#include "util/byte_image.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own directory tree with msgbase, start and system below it, and points the
// session at them. Tests write the files they need and check what Feed returns for a code; a file
// not written is the missing-file case.
class ControlCodeFilesTest : public codestest::ControlCodesTest {
   protected:
    void SetUp() override {
        ControlCodesTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name in the path keeps tests of this fixture apart when they run at the same
        // time.
        root_ = fs::path(::testing::TempDir()) / (std::string("codes_") + info->name());
        // Clears what a run that never reached TearDown may have left, which would spoil the
        // missing-file checks.
        fs::remove_all(root_);
        fs::create_directories(root_ / "msgbase");
        fs::create_directories(root_ / "start");
        fs::create_directories(root_ / "system");
        // No trailing separator: WithBackslash adds one.
        Set(session.configRa, configra::msgBasePath, (root_ / "msgbase").string());
        session.startDirSlash = (root_ / "start").string() + "/";
        session.systemDir = (root_ / "system").string() + "/";
    }
    void TearDown() override {
        fs::remove_all(root_);
        ControlCodesTest::TearDown();
    }

    static void Write(const fs::path& path, const std::string& bytes) {
        // Truncating lets a test replace a file with a shorter one.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The six bytes of a MsgInfo.Bbs record as these tests use it: codes D, E and C show the
    // first, second and third word.
    static std::string Words(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        std::string bytes(6, '\0');
        auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
        StoreU16(p, a);
        StoreU16(p + 2, b);
        StoreU16(p + 4, c);
        return bytes;
    }
    // 153-byte group records with the name as a counted string at offset 2.
    static std::string Groups(const std::vector<std::string>& names) {
        std::string bytes;
        for (const auto& name : names) {
            bytes += '\x55';
            bytes += '\x55';
            bytes += static_cast<char>(name.size());
            bytes += name;
            // Fills each record to 153 bytes: for "Mail" 2 + 1 + 4 + 146. A name may have at most
            // 150 characters, or the count would wrap round. The filler is a visible 'U', so
            // reading past a name would show in the result.
            bytes.append(150 - name.size(), '\x55');
        }
        return bytes;
    }

    fs::path root_;
};

TEST_F(ControlCodeFilesTest, MessageBaseCounts) {
    Write(root_ / "msgbase" / "MsgInfo.Bbs", Words(5, 65535, 42));
    // The literals are split because D, E and C are hex digits and would otherwise be read as part
    // of the \x0b escape. The value 65535 shows that the counts are unsigned.
    EXPECT_EQ(Feed("\x0b"
                   "D/\x0b"
                   "E/\x0b"
                   "C"),
              "5/65535/42");
    // Each dot is one column of width, and numbers are set to the right: six dots put four blanks
    // before 42.
    EXPECT_EQ(Feed("\x0b......C"), "    42");

    // Less than one record after a good open: "0", as for a missing file.
    Write(root_ / "msgbase" / "MsgInfo.Bbs", Words(5, 99, 42).substr(0, 4));
    // The four bytes do hold the first word, 5, yet the answer is "0" because the record is
    // incomplete.
    EXPECT_EQ(Feed("\x0b"
                   "D\x0b"
                   "C"),
              "00");
    fs::remove(root_ / "msgbase" / "MsgInfo.Bbs");
    EXPECT_EQ(Feed("\x0b"
                   "E\x0b...C"),
              "0  0");

    // Longer than one record: only the first six bytes count.
    Write(root_ / "msgbase" / "MsgInfo.Bbs", Words(1, 2, 3) + "garbage");
    EXPECT_EQ(Feed("\x0b"
                   "C"),
              "3");
}

TEST_F(ControlCodeFilesTest, UserCountIsWholeRecords) {
    EXPECT_EQ(Feed("\x0bH"), "0");  // missing
    // These 4063 bytes are one short of four 1016-byte records, so the count is 3.
    Write(root_ / "msgbase" / "Users.Bbs", std::string(3 * 1016 + 1015, 'u'));
    EXPECT_EQ(Feed("\x0bH"), "3");
    EXPECT_EQ(Feed("\x0b....H"), "   3");
    Write(root_ / "msgbase" / "Users.Bbs", "");
    EXPECT_EQ(Feed("\x0bH"), "0");
}

TEST_F(ControlCodeFilesTest, GroupNamesFromStartThenSystemDirectory) {
    Set(session.exitInfo, exitinfo::userFileGroup, 2);
    Set(session.exitInfo, exitinfo::userMsgGroup, 1);
    EXPECT_EQ(Feed("[\x06#][\x06)]"), "[][]");  // neither file exists

    Write(root_ / "system" / "FGROUPS.RA", Groups({"Sys one", "Sys two"}));
    Write(root_ / "system" / "MGROUPS.RA", Groups({"Mail"}));
    // Code # names the file group (2) and code ) the message group (1); both come from the system
    // directory while start has neither file.
    EXPECT_EQ(Feed("\x06#/\x06)"), "Sys two/Mail");

    Write(root_ / "start" / "FGROUPS.RA", Groups({"Start one", "Start two"}));
    // Each file is looked up by itself: start now has FGROUPS.RA, but MGROUPS.RA still comes from
    // system. The dots cut here, three leaving "Mai" and five leaving "Start".
    EXPECT_EQ(Feed("\x06#/\x06...)/\x06.....#"), "Start two/Mai/Start");
}

TEST_F(ControlCodeFilesTest, GroupNumbersOutsideTheFileGiveNothing) {
    // Group numbers count from 1. The 100 extra bytes are less than a record, so group 3 gives
    // nothing.
    Write(root_ / "start" / "FGROUPS.RA", Groups({"One", "Two"}) + std::string(100, 'x'));
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {0, ""}, {1, "One"}, {2, "Two"}, {3, ""}, {65535, ""}};
    for (const auto& [group, want] : cases) {
        Set(session.exitInfo, exitinfo::userFileGroup, group);
        EXPECT_EQ(Feed("\x06#"), want) << group;
        // Names are set to the left, unlike the counts: "One" becomes "One " in four columns, and
        // a missing group gives four blanks.
        EXPECT_EQ(Feed("\x06....#"), (want + "    ").substr(0, 4)) << group;
    }
}

// A name longer than its record holds is cut at the record's end, and control
// characters in a shared file show as characters, not codes.
TEST_F(ControlCodeFilesTest, DamagedGroupNamesStayInsideTheRecord) {
    std::string record(153, 'N');
    // The length byte claims 255 characters, but only 150 bytes of the record follow it, hence the
    // 150 N's expected below.
    record[2] = static_cast<char>(255);
    std::string hostile(153, '\0');
    std::string name = "\x0c\x18\x1b[2J";
    hostile[2] = static_cast<char>(name.size());
    hostile.replace(3, name.size(), name);
    Write(root_ / "start" / "FGROUPS.RA", record + hostile);
    Set(session.exitInfo, exitinfo::userFileGroup, 1);
    EXPECT_EQ(Feed("\x06#"), std::string(150, 'N'));
    Set(session.exitInfo, exitinfo::userFileGroup, 2);
    // Form feed, CAN and ESC each come out as '?', which leaves "[2J" as plain text. It also shows
    // that the first record's false length does not shift the second.
    EXPECT_EQ(Feed("\x06#"), "???[2J");
}

// The display-file code with the door's own text-file display.
TEST_F(ControlCodeFilesTest, DisplayFileCodeShowsTheFile) {
    // Puts the real display in place of the one the fixture installed, so the code runs through to
    // the file.
    controlCodeEffects.showTextFile = ShowTextFile;
    session.programDir = (root_ / "start").string() + "/";
    Set(session.exitInfo, exitinfo::userScreenLength, 24);
    session.ansiEnabled = false;
    Write(root_ / "start" / "NEWS.ASC", "Good news\r\n");
    // The '|' ends the file name. The file's text goes to Written(), so Feed itself returns
    // nothing.
    EXPECT_EQ(Feed("\x0b!NEWS|"), "");
    EXPECT_EQ(Written(), "Good news\r\n");
    EXPECT_FALSE(displayRunning);
    EXPECT_EQ(runningDisplayPaging, 1);
    // A missing file shows nothing, and the x after the '|' passes as ordinary text.
    EXPECT_EQ(Feed("\x0b!MISSING|x"), "x");
    EXPECT_EQ(Written(), "Good news\r\n");
}

}  // namespace
