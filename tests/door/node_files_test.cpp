/*
 * Covers the small files through which a node and the rest of the BBS tell each other things: the
 * activity line, the list of users on line and the sysop's page status, along with the paging
 * decision built on the last. The functions take directories, node number and configuration from
 * the global session, which the fixture resets for each test. Two orders matter: ReadDorInfo looks
 * up the caller's entry before RewriteUserOnEntry may use it, and RemoveActivity acts only on what
 * PostActivity wrote. Many tests compare whole files, so a change to another node's data would
 * show.
 */
#include "door/node_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

using bbsfiles::Bytes;

class NodeFilesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        sys = dir.Subdir("ra");
        bbsfiles::ResetSession(dir.Subdir("node1"), sys);
        // An activity file is written only with both this setting and nodeKnown in place. Later
        // tests switch off one of them at a time.
        Set(session.configRa, configra::multiLine, 1);
        session.nodeKnown = true;
    }
    void TearDown() override { bbsfiles::ClearSession(); }

    bbsfiles::ScratchDir dir{"nodefiles"};
    std::string sys;
};

// ---- UserDoes.n -------------------------------------------------------------------

TEST_F(NodeFilesTest, ActivityLineInTheNodeFilesPathOrSystemDirectory) {
    // No node files path is set yet, so the file goes to the system directory. Once the path below
    // is set it takes precedence.
    session.nodeNumber = 7;
    PostActivity("Using a door created with TAVO v3.00");
    EXPECT_EQ(bbsfiles::ReadTextFile(sys + "UserDoes.7"),
              "Using a door created with TAVO v3.00\r\n");

    std::string nodes = dir.Subdir("nodes");
    bbsfiles::SetNodeFilesPath(session.configRa,
                               nodes.substr(0, nodes.size() - 1));  // no trailing separator
    session.nodeNumber = 12;
    // 100 characters go in and 70 come out; the CR LF is added after the cut and does not count
    // toward the 70.
    PostActivity(std::string(100, 'a'));
    EXPECT_EQ(bbsfiles::ReadTextFile(nodes + "UserDoes.12"), std::string(70, 'a') + "\r\n");

    PostActivity("shorter");  // the file is emptied first
    EXPECT_EQ(bbsfiles::ReadTextFile(nodes + "UserDoes.12"), "shorter\r\n");

    RemoveActivity();
    EXPECT_FALSE(bbsfiles::FileExistsAt(nodes + "UserDoes.12"));
    RemoveActivity();  // already gone: no error
}

TEST_F(NodeFilesTest, DosSystemPathGivesUserDoesSeven) {
    ::setenv("TAVO_DRIVE_C", dir.path.c_str(), 1);
    // TAVO_DRIVE_C maps the drive to the scratch directory, so "C:\RA\" has to lead to its "ra"
    // subdirectory, with backslashes and case adjusted.
    session.systemDir = "C:\\RA\\";
    session.nodeNumber = 7;
    PostActivity("Playing");
    ::unsetenv("TAVO_DRIVE_C");
    EXPECT_EQ(bbsfiles::ReadTextFile(sys + "UserDoes.7"), "Playing\r\n");
}

// A file the door did not write is never its own to delete: on a single-line
// system it writes none, and a leftover stays.
TEST_F(NodeFilesTest, SingleLineWritesAndDeletesNothing) {
    Set(session.configRa, configra::multiLine, 0);
    session.nodeNumber = 2;
    PostActivity("Playing");
    EXPECT_FALSE(bbsfiles::FileExistsAt(sys + "UserDoes.2"));

    // Written by the test and not by PostActivity, so RemoveActivity has no claim to it although
    // the node number fits.
    bbsfiles::WriteTextFile(sys + "USERDOES.2", "left from before\r\n");
    RemoveActivity();
    EXPECT_TRUE(bbsfiles::FileExistsAt(sys + "USERDOES.2"));
}

// Node 1 only by default (no UserOn.BBS entry of the caller's): node 1's
// activity line is another door's, neither written over nor removed.
TEST_F(NodeFilesTest, DefaultNodeTouchesNoActivityFile) {
    session.nodeKnown = false;
    // The text is compared at the end, so overwriting would show as well as deleting.
    bbsfiles::WriteTextFile(sys + "UserDoes.1", "Reading mail\r\n");
    PostActivity("Using a door created with TAVO v3.00");
    RemoveActivity();
    EXPECT_EQ(bbsfiles::ReadTextFile(sys + "UserDoes.1"), "Reading mail\r\n");
}

// The file removed is the one written, even if the node number changed since.
TEST_F(NodeFilesTest, RemovesOnlyTheFileItWrote) {
    session.nodeNumber = 2;
    PostActivity("Playing");
    bbsfiles::WriteTextFile(sys + "UserDoes.1", "Reading mail\r\n");
    // A name built afresh from the session would now be UserDoes.1, so the path written earlier
    // has to be remembered.
    session.nodeNumber = 1;
    RemoveActivity();
    EXPECT_FALSE(bbsfiles::FileExistsAt(sys + "UserDoes.2"));
    EXPECT_TRUE(bbsfiles::FileExistsAt(sys + "UserDoes.1"));
}

TEST_F(NodeFilesTest, NodeFilesPathOfBackslashesIsHarmless) {
    // Nothing is compared here: the test asks only that paths which name no real directory are
    // survived, both when posting and when removing.
    bbsfiles::SetNodeFilesPath(session.configRa, std::string(60, '\\'));
    PostActivity("x");
    RemoveActivity();
    bbsfiles::SetNodeFilesPath(session.configRa, std::string(255, 'z'));
    PostActivity("x");
    RemoveActivity();
    SUCCEED();
}

// ---- UserOn.BBS -------------------------------------------------------------------

TEST_F(NodeFilesTest, RewriteReplacesOnlyTheCallersRecord) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    std::vector<UserOnRecord> records = {
        bbsfiles::MakeUserOn("Piet", 1), bbsfiles::MakeUserOn("Klaas", 2),
        bbsfiles::MakeUserOn("Jan Jansen", 3, "old alias", "old city")};
    // Fills bytes 101 to 213. This has to come before the file is written, since the same record
    // is the basis for the comparison below.
    bbsfiles::FillRandom(&records[2].bytes[101], 113, 11);  // uninterpreted bytes ride along
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", records);
    // Looks up the caller by name and remembers the slot; RewriteUserOnEntry relies on it.
    ReadDorInfo();
    ASSERT_TRUE(UserOnEntryFound());

    Set(session.exitInfo, exitinfo::userHandle, "JJ");
    Set(session.exitInfo, exitinfo::userLocation, "Utrecht");
    RewriteUserOnEntry();

    // Starts from the record as it was on disk and changes two fields. Comparing all bytes then
    // proves that the random ones came through.
    UserOnRecord want = records[2];
    Set(want, useron::alias, "JJ");
    Set(want, useron::city, "Utrecht");
    EXPECT_EQ(bbsfiles::ReadUserOnRecord(sys + "UserOn.BBS", 2).bytes, want.bytes);
    EXPECT_EQ(bbsfiles::ReadUserOnRecord(sys + "UserOn.BBS", 0).bytes, records[0].bytes);
    EXPECT_EQ(bbsfiles::ReadUserOnRecord(sys + "UserOn.BBS", 1).bytes, records[1].bytes);
    // Still three records: the entry was replaced in its slot and not added at the end.
    EXPECT_EQ(bbsfiles::ReadFileBytes(sys + "UserOn.BBS").size(), 3 * UserOnRecord::kSize);
}

TEST_F(NodeFilesTest, CallerWithoutEntryLeavesOtherNodesAlone) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    std::vector<UserOnRecord> records = {bbsfiles::MakeUserOn("Piet", 1),
                                         bbsfiles::MakeUserOn("Klaas", 2)};
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", records);
    ReadDorInfo();
    ASSERT_FALSE(UserOnEntryFound());
    // The index is 0 when there is no entry. The rewrite must not take that for a slot and
    // overwrite a record that belongs to someone else.
    ASSERT_EQ(session.userOnIndex, 0);
    RewriteUserOnEntry();
    EXPECT_EQ(bbsfiles::ReadFileBytes(sys + "UserOn.BBS"), bbsfiles::RecordBytes(records));
}

TEST_F(NodeFilesTest, SlotTakenByAnotherLineSinceTheLookupIsLeftAlone) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", {bbsfiles::MakeUserOn("Piet", 1),
                                                   bbsfiles::MakeUserOn("Jan Jansen", 2)});
    ReadDorInfo();
    ASSERT_TRUE(UserOnEntryFound());

    // The remembered slot now holds Klaas. The rewrite therefore has to compare the name in the
    // slot again, as the earlier lookup may be out of date.
    std::vector<UserOnRecord> now = {bbsfiles::MakeUserOn("Piet", 1),
                                     bbsfiles::MakeUserOn("Klaas", 5)};
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", now);
    RewriteUserOnEntry();
    EXPECT_EQ(bbsfiles::ReadFileBytes(sys + "UserOn.BBS"), bbsfiles::RecordBytes(now));

    // The slot now lies past the end of the file, and writing there would make the file grow.
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", {now[0]});  // the file got shorter
    RewriteUserOnEntry();
    EXPECT_EQ(bbsfiles::ReadFileBytes(sys + "UserOn.BBS"),
              bbsfiles::RecordBytes(std::vector<UserOnRecord>{now[0]}));
}

TEST_F(NodeFilesTest, RewriteOnlyForRemoteAccessAndWithAFile) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    std::vector<UserOnRecord> records = {bbsfiles::MakeUserOn("Jan Jansen", 1)};
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", records);
    ReadDorInfo();
    // Gives the session a handle that differs from the file, so a rewrite that should not happen
    // would be visible.
    Set(session.exitInfo, exitinfo::userHandle, "changed");
    session.bbsKind = BbsKind::OtherBbs;
    RewriteUserOnEntry();
    EXPECT_EQ(bbsfiles::ReadFileBytes(sys + "UserOn.BBS"), bbsfiles::RecordBytes(records));

    session.bbsKind = BbsKind::RemoteAccess;
    // The entry was found earlier, but with the file gone the rewrite must not create a new one.
    bbsfiles::RemoveFile(sys + "UserOn.BBS");
    RewriteUserOnEntry();
    EXPECT_FALSE(bbsfiles::FileExistsAt(sys + "UserOn.BBS"));
}

// ---- PageStat.RA and paging hours ---------------------------------------------------

TEST_F(NodeFilesTest, PageStatusFromFirstLine) {
    struct Case {
        const char* name;
        std::string file;  // nullptr-free: "-" means no file
        std::uint8_t want;
    };
    // Only a whole first line that reads as a number counts; blanks, a lone sign or too many
    // digits give 1. Of a larger number the low byte is used: 258 - 256 = 2 and -254 + 256 = 2.
    // The garbage case passes its length because the text contains a zero byte.
    const std::vector<Case> cases = {
        {"missing", "-", 1},
        {"empty", "", 1},
        {"two", "2\r\n", 2},
        {"three, no CR LF", "3", 3},
        {"plus sign", "+3\r\n", 3},
        {"hex", "$2\r\n", 2},
        {"low byte", "258\r\n", 2},
        {"negative", "-254\r\n", 2},
        {"word", "Off\r\n", 1},
        {"trailing blank", "2 \r\n", 1},
        {"leading blank", " 2\r\n", 1},
        {"sign only", "-\r\n", 1},
        {"dollar only", "$\r\n", 1},
        {"hex too long", "$123456789\r\n", 1},
        {"too large", "99999999999\r\n", 1},
        {"second line ignored", "3\r\nx\r\n", 3},
        {"zero", "0\r\n", 0},
        {"garbage", std::string("\xFF\x00\x1A", 3), 1},
        {"long line", std::string(1000, '7'), 1},
    };
    for (const Case& c : cases) {
        bbsfiles::RemoveFile(sys + "PageStat.RA");
        if (c.file != "-") bbsfiles::WriteTextFile(sys + "PageStat.RA", c.file);
        EXPECT_EQ(ReadPageStatus(), c.want) << c.name;
    }
}

TEST_F(NodeFilesTest, SetPageStatusRewritesTheFile) {
    // The existing file is spelled in capitals and must be found and replaced under that name. The
    // longer old text shows that nothing of it is left behind.
    bbsfiles::WriteTextFile(sys + "PAGESTAT.RA", "1\r\nold tail that must go\r\n");
    SetPageStatus(3);
    EXPECT_EQ(bbsfiles::ReadTextFile(sys + "PAGESTAT.RA"), "3\r\n");
    EXPECT_EQ(ReadPageStatus(), 3);
    bbsfiles::RemoveFile(sys + "PAGESTAT.RA");
    // With no file present, setting the status creates one.
    SetPageStatus(2);
    EXPECT_EQ(ReadPageStatus(), 2);
}

// Another node reading PageStat.RA while it is written still has the old file
// whole: it is replaced by a rename. A system directory that takes no new file
// gets the status written in place, and a file that cannot be written either is
// left as it was; each is logged.
TEST_F(NodeFilesTest, PageStatusReplacedWholeOrInPlaceAndLogged) {
    namespace fs = std::filesystem;
    const std::string path = sys + "PageStat.RA";
    const std::string logDir = dir.Subdir("logs");
    const std::string log = logDir + "RA.LOG";
    // An empty log of its own lets the test check both that success logs nothing and what each
    // failure logs.
    bbsfiles::WriteTextFile(log, "");
    Set(session.configRa, configra::logFileName, log);
    // Lists the whole system directory, so a temporary file left over from the replacement would
    // show.
    auto sysEntries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(sys))
            names.push_back(e.path().filename().string());
        return names;
    };

    bbsfiles::WriteTextFile(path, "1\r\n");
    // Opened before the change, this descriptor stays with the old file when a rename puts a new
    // one in its place. Writing into the same file would change what it reads.
    int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    SetPageStatus(3);
    char old[8] = {};
    // The three bytes are "1", CR and LF. The buffer starts as zeros, so the text read is
    // terminated.
    EXPECT_EQ(::pread(reader, old, sizeof old, 0), 3);
    EXPECT_EQ(std::string(old), "1\r\n");
    ::close(reader);
    EXPECT_EQ(bbsfiles::ReadTextFile(path), "3\r\n");
    EXPECT_EQ(sysEntries(), std::vector<std::string>{"PageStat.RA"});
    EXPECT_EQ(bbsfiles::ReadTextFile(log), "");

    // The door as another user than the directory's owner: no new file there.
    // Root writes anywhere, so the writing child gives root up.
    auto setAsAnotherUser = [&](std::uint8_t value) {
        // The statement runs in a child process, so giving up root does not affect the tests that
        // follow. _Exit leaves without destructors, which keeps the child from cleaning up the
        // parent's objects, and code 99 makes the check fail if root could not be given up.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    std::_Exit(99);
                SetPageStatus(value);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    };
    ::chmod(dir.path.c_str(), 0755);
    // Root's 0755 takes no new file from another user; the owner's own 0555 neither.
    ::chmod(sys.c_str(), ::geteuid() == 0 ? 0755 : 0555);
    ::chmod(log.c_str(), 0666);
    ::chmod(path.c_str(), 0666);
    // The directory refuses new files but the file itself is open to all for writing, so the
    // status is written in place and the log says so.
    setAsAnotherUser(2);
    EXPECT_EQ(bbsfiles::ReadTextFile(path), "2\r\n");
    EXPECT_EQ(sysEntries(), std::vector<std::string>{"PageStat.RA"});
    std::string logged = bbsfiles::ReadTextFile(log);
    EXPECT_NE(logged.find("Wrote " + path + " in place: its directory takes no new file.\r\n"),
              std::string::npos)
        << logged;

    ::chmod(path.c_str(), 0444);
    // Now the file is read-only too. The earlier 2 must remain, and the log must say that the
    // status was not saved.
    setAsAnotherUser(3);
    EXPECT_EQ(bbsfiles::ReadTextFile(path), "2\r\n");
    logged = bbsfiles::ReadTextFile(log);
    EXPECT_NE(logged.find("Cannot write " + path + ": the page status is not saved.\r\n"),
              std::string::npos)
        << logged;
    ::chmod(sys.c_str(), 0755);
}

TEST_F(NodeFilesTest, PageableByStatusAndPagingHours) {
    struct Case {
        std::string start, end, now;
        bool want;
    };
    // Times compare as text and both ends lie outside the window. If the start is before the end,
    // the time must be after the one and before the other. Otherwise the window runs over midnight
    // and either is enough: with 22:00 to 06:00, 23:30 is later than the start and 05:00 earlier
    // than the end. Empty hours let in even 00:00, since any text is greater than an empty one.
    const std::vector<Case> cases = {
        {"08:00", "22:00", "08:00", false}, {"08:00", "22:00", "22:00", false},
        {"08:00", "22:00", "08:01", true},  {"08:00", "22:00", "21:59", true},
        {"08:00", "22:00", "03:00", false}, {"22:00", "06:00", "23:30", true},
        {"22:00", "06:00", "05:00", true},  {"22:00", "06:00", "12:00", false},
        {"22:00", "06:00", "22:00", false}, {"22:00", "06:00", "06:00", false},
        {"00:00", "00:00", "00:00", false}, {"00:00", "00:00", "00:01", true},
        {"00:00", "00:00", "23:59", true},  {"", "", "00:00", true},
        {"08", "22:00", "08:00", true},  // a prefix is the smaller text
    };
    for (const Case& c : cases) {
        // No PageStat.RA exists at this point, so the status reads as 1 and the hours alone
        // decide.
        bbsfiles::SetPagingHoursAllDays(session.configRa, c.start, c.end);
        int hour = std::stoi(c.now.substr(0, 2));
        int minute = std::stoi(c.now.substr(3, 2));
        bbsfiles::FixedClock clock(1994, 12, 21, hour, minute, 30);
        EXPECT_EQ(SysopPageable(), c.want) << c.start << "-" << c.end << " at " << c.now;
    }

    bbsfiles::SetPagingHoursAllDays(session.configRa, "08:00", "22:00");
    bbsfiles::FixedClock clock(1994, 12, 21, 3, 0, 0);  // outside the hours
    // PagingOn wins over the hours at 03:00, and PagingOff below wins over them at 12:00.
    SetPageStatus(PagingOn);
    EXPECT_TRUE(SysopPageable());
    clock.SetTime({1994, 12, 21, 3, 12, 0, 0, 0});  // inside them
    SetPageStatus(PagingOff);
    EXPECT_FALSE(SysopPageable());
    // An unknown status falls back to the hours, hence yes at 12:00 and no at 23:00.
    SetPageStatus(7);  // no defined meaning: read as paging hours
    EXPECT_TRUE(SysopPageable());
    clock.SetTime({1994, 12, 21, 3, 23, 0, 0, 0});
    EXPECT_FALSE(SysopPageable());
}

TEST_F(NodeFilesTest, PagingHoursOfTodaysWeekday) {
    // 21 December 1994 was a Wednesday (day 3).
    bbsfiles::SetPagingHoursAllDays(session.configRa, "00:00", "00:01");
    // The other days keep 00:00 to 00:01. Both ends are excluded, so no minute falls inside, and a
    // yes can come only from the hours of day 3.
    bbsfiles::SetPagingHours(session.configRa, 3, "10:00", "11:00");
    bbsfiles::FixedClock clock(1994, 12, 21, 10, 30, 0);
    EXPECT_TRUE(SysopPageable());
    // The fourth value is the weekday: same time of day, but Thursday, whose hours do not cover
    // 10:30.
    clock.SetTime({1994, 12, 22, 4, 10, 30, 0, 0});
    EXPECT_FALSE(SysopPageable());
    // There are no hours for a weekday of 9, and the answer must then be no.
    clock.SetTime({1994, 12, 22, 9, 10, 30, 0, 0});  // a weekday past Saturday
    EXPECT_FALSE(SysopPageable());
}

}  // namespace
