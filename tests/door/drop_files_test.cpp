/*
 * Checks the files a BBS and the door hand each other: EXITINFO.BBS in both directions, the port
 * from DORINFO1.DEF and the caller's node from USERON.BBS. ReadExitInfo loads the drop file into
 * the global session, the door changes a few fields there, and WriteExitInfo puts the image back
 * over the same file. What the door did not change has to survive that round trip byte for byte.
 * When the drop file cannot be opened or written, these functions end the process instead of
 * returning, so those tests run in a child process and judge its exit code, its output and the
 * files it leaves.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/files.h"
#include "support/bbs_files.h"

namespace {

using bbsfiles::Bytes;

class DropFilesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        start = dir.Subdir("node1");
        sys = dir.Subdir("ra");
        bbsfiles::ResetSession(start, sys, dir.Subdir("door"));
        // ReadExitInfo and WriteExitInfo take no path but use the one in the session. This has to
        // name the same file, or the tests would prepare and inspect the wrong one.
        exitInfoFile = start + "EXITINFO.BBS";
    }
    void TearDown() override { bbsfiles::ClearSession(); }

    bbsfiles::ScratchDir dir{"dropfiles"};
    std::string start, sys, exitInfoFile;
};

// Tests compare this with the start of the output only, so more text may follow it.
const std::string kReadError = "\xFE Error opening EXITINFO.BBS! (READ)\r\n";

TEST_F(DropFilesTest, ImageGoesBackByteForByteApartFromChangedFields) {
    ExitInfoImage original = bbsfiles::SampleExitInfo();
    // Puts repeatable noise into the bytes the door has no field for. Left at zero, they would not
    // show whether the door preserves them or merely writes zeros.
    bbsfiles::FillUninterpreted(original, 1234);
    bbsfiles::WriteExitInfoFile(exitInfoFile, original);

    ReadExitInfo();
    ASSERT_TRUE(session.exitInfoRead);
    EXPECT_EQ(session.exitInfo.bytes, original.bytes);

    // What the door changes during a visit.
    Set(session.exitInfo, exitinfo::timeLimit, 17);
    Set(session.exitInfo, exitinfo::userElapsed, 43);
    Set(session.exitInfo, exitinfo::userSecurity, 200);
    Set(session.exitInfo, exitinfo::wantChat, true);
    Set(session.exitInfo, exitinfo::statusLinePage, 3);
    // Must stay in scope until WriteExitInfo has run, as the write stamps the current time into
    // the image; the 33 seconds are dropped.
    bbsfiles::FixedClock clock(1994, 12, 21, 9, 5, 33);
    WriteExitInfo();
    EXPECT_TRUE(session.exitInfoWritten);

    // Built from the original and not from the session, so an unintended change in the session
    // shows up as a difference.
    ExitInfoImage want = original;
    Set(want, exitinfo::timeLimit, 17);
    Set(want, exitinfo::userElapsed, 43);
    Set(want, exitinfo::userSecurity, 200);
    Set(want, exitinfo::wantChat, true);
    Set(want, exitinfo::statusLinePage, 3);
    // The one field here that WriteExitInfo changes by itself.
    Set(want, exitinfo::timeOfCreation, "09:05");
    Bytes back = bbsfiles::ReadFileBytes(exitInfoFile);
    ASSERT_EQ(back.size(), ExitInfoImage::kSize);
    EXPECT_EQ(back, bbsfiles::ImageBytes(want));
    // The comparison above covers these bytes already; this loop names the offset of the damaged
    // range when something goes wrong.
    for (const bbsfiles::ByteRange& r : bbsfiles::ExitInfoUninterpretedRanges()) {
        EXPECT_TRUE(std::equal(back.begin() + r.offset, back.begin() + r.offset + r.size,
                               original.bytes.begin() + r.offset))
            << "range at " << r.offset;
    }
}

TEST_F(DropFilesTest, TimeOfCreationIsHoursAndMinutesWithLeadingZeros) {
    bbsfiles::WriteExitInfoFile(exitInfoFile, bbsfiles::SampleExitInfo());
    ReadExitInfo();
    bbsfiles::FixedClock clock(1994, 12, 21, 9, 5, 0);
    WriteExitInfo();
    // Decoded from the file again, so the check sees what reached the disk and not what the
    // session holds.
    ExitInfoImage back =
        bbsfiles::ImageFromBytes<ExitInfoImage>(bbsfiles::ReadFileBytes(exitInfoFile));
    EXPECT_EQ(Get(back, exitinfo::timeOfCreation), "09:05");
    EXPECT_EQ(back.bytes[1307], 5);  // length byte, then the five characters
}

TEST_F(DropFilesTest, ShortFileReadsWithZeroTailAndGoesBackFullLength) {
    ExitInfoImage original = bbsfiles::SampleExitInfo();
    bbsfiles::FillUninterpreted(original, 99);
    // Cuts the file to 2000 of the 2363 bytes, as if it had been written with a shorter record.
    bbsfiles::WriteImageFile(exitInfoFile, original, 2000);

    ReadExitInfo();
    ASSERT_TRUE(session.exitInfoRead);
    // The session image may hold older data, so the 363 bytes the file does not supply have to be
    // zero after the read.
    for (std::size_t i = 2000; i < ExitInfoImage::kSize; ++i)
        ASSERT_EQ(session.exitInfo.bytes[i], 0) << i;

    bbsfiles::FixedClock clock(1994, 12, 21, 21, 30, 0);  // the sample's own creation time
    WriteExitInfo();
    Bytes back = bbsfiles::ReadFileBytes(exitInfoFile);
    ASSERT_EQ(back.size(), 2363u);
    // 2000 bytes from the file plus 363 zeros: the write always puts out a full record. The clock
    // above makes the new time stamp equal to the old one, so no field needs an exception.
    Bytes want = bbsfiles::ImageBytes(original, 2000);
    want.resize(2363, 0);
    EXPECT_EQ(back, want);
}

TEST_F(DropFilesTest, LongerFileReadsOneRecordAndKeepsWhatFollowsIt) {
    ExitInfoImage original = bbsfiles::SampleExitInfo();
    // 3000 bytes: one record of 2363 and 637 bytes of 0xAA behind it.
    bbsfiles::WriteFileBytes(exitInfoFile, bbsfiles::ImageBytes(original, 3000, 0xAA));
    ReadExitInfo();
    EXPECT_EQ(session.exitInfo.bytes, original.bytes);
    WriteExitInfo();
    Bytes back = bbsfiles::ReadFileBytes(exitInfoFile);
    ASSERT_EQ(back.size(), 3000u);
    // Only the tail is compared. The record in front of it carries a creation time from the
    // running clock, so its bytes can differ from run to run.
    EXPECT_EQ(Bytes(back.begin() + 2363, back.end()), Bytes(3000 - 2363, 0xAA));
}

TEST_F(DropFilesTest, EmptyFileReadsAsZeroRecordWithOneMinute) {
    bbsfiles::WriteFileBytes(exitInfoFile, Bytes{});
    ReadExitInfo();
    // An empty file still counts as read. The record is all zeros, so the time limit is raised
    // from 0 to 1 and the ANSI bit is off.
    EXPECT_TRUE(session.exitInfoRead);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 1);
    EXPECT_FALSE(session.ansiEnabled);
}

TEST_F(DropFilesTest, TimeLimitAndTerminalBits) {
    struct Case {
        std::uint16_t timeLimit;
        std::uint8_t attribute, attribute2;
        std::uint16_t wantLimit;
        bool wantAnsi, wantAvatar;
    };
    // ANSI is bit 0x08 of the first attribute byte and AVATAR is bit 0x02 of the second. 0xF7 and
    // 0xFD have every bit set except that one, so testing the wrong bit would give true. A limit
    // of 0 becomes 1, and 65535 must pass unchanged as an unsigned value.
    const std::vector<Case> cases = {
        {0, 0x08, 0x00, 1, true, false},    {1, 0x00, 0x02, 1, false, true},
        {60, 0xF7, 0xFD, 60, false, false}, {65535, 0xFF, 0xFF, 65535, true, true},
        {5, 0x08, 0x02, 5, true, true},
    };
    for (const Case& c : cases) {
        ExitInfoImage img = bbsfiles::SampleExitInfo();
        Set(img, exitinfo::timeLimit, c.timeLimit);
        Set(img, exitinfo::userAttribute, c.attribute);
        Set(img, exitinfo::userAttribute2, c.attribute2);
        bbsfiles::WriteExitInfoFile(exitInfoFile, img);
        // Starts from the opposite of the expected value, so a flag that is not assigned fails the
        // case.
        session.ansiEnabled = !c.wantAnsi;
        session.avatarEnabled = !c.wantAvatar;
        ReadExitInfo();
        EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), c.wantLimit) << c.timeLimit;
        EXPECT_EQ(session.ansiEnabled, c.wantAnsi) << int(c.attribute);
        EXPECT_EQ(session.avatarEnabled, c.wantAvatar) << int(c.attribute2);
    }
}

TEST_F(DropFilesTest, ReadOnlyForRemoteAccessOrAfterAWrite) {
    bbsfiles::WriteExitInfoFile(exitInfoFile, bbsfiles::SampleExitInfo());
    session.bbsKind = BbsKind::Undetected;
    ReadExitInfo();
    EXPECT_FALSE(session.exitInfoRead);
    // The file is present and valid, yet nothing is taken from it while the BBS is undetected.
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userName), "");

    // Once the door has written the file, it may read it again whatever the BBS kind is; bbsKind
    // is still Undetected here.
    session.exitInfoWritten = true;
    ReadExitInfo();
    EXPECT_TRUE(session.exitInfoRead);
    EXPECT_EQ(Get(session.exitInfo, exitinfo::userName), "Jan Jansen");
}

TEST_F(DropFilesTest, NotReadNothingWritten) {
    // exitInfoRead is false, so there is no image worth writing. The call returns quietly and must
    // not create a file from default values.
    WriteExitInfo();
    EXPECT_FALSE(bbsfiles::FileExistsAt(exitInfoFile));
    EXPECT_FALSE(session.exitInfoWritten);
}

TEST_F(DropFilesTest, MissingOrLockedAtStartEndsWithReadMessage) {
    // ReadExitInfo ends the process when it fails, which would take the test runner with it. The
    // child also shows that the function did not return and that the exit code is 0.
    bbsfiles::ChildRun missing = bbsfiles::RunInChild([] { ReadExitInfo(); });
    EXPECT_TRUE(missing.exited);
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_FALSE(missing.returned);
    EXPECT_EQ(missing.output.substr(0, kReadError.size()), kReadError);

    bbsfiles::WriteExitInfoFile(exitInfoFile, bbsfiles::SampleExitInfo());
    std::string path = exitInfoFile;
    bbsfiles::ChildRun locked = bbsfiles::RunInChild([&path] {
        // Lives until the lambda ends, so the lock is held throughout the read. If it cannot be
        // opened, the lambda returns early and the check on "returned" fails, so the test cannot
        // pass without a lock.
        platform::DosFile holder;  // another program writing it, denying all
        if (platform::OpenFile(holder, path, platform::Access::ReadWrite,
                               platform::Share::DenyAll) != 0)
            return;
        ReadExitInfo();
    });
    EXPECT_EQ(locked.exitCode, 0);
    EXPECT_FALSE(locked.returned);
    EXPECT_EQ(locked.output.substr(0, kReadError.size()), kReadError);
}

std::string WriteErrorText(const std::string& path) {
    return "Error while opening: " + path +
           " (Write)\r\nPlease check this out and run again.\r\n\a\a\a";
}

TEST_F(DropFilesTest, GoneAtExitEndsWithWriteMessageAndCreatesNothing) {
    bbsfiles::WriteExitInfoFile(exitInfoFile, bbsfiles::SampleExitInfo());
    ReadExitInfo();
    // Removed after a successful read, so the session holds a valid image and the write is really
    // attempted.
    bbsfiles::RemoveFile(exitInfoFile);
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] { WriteExitInfo(); });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.output.substr(0, WriteErrorText(session.exitInfoPath).size()),
              WriteErrorText(session.exitInfoPath));
    // The write must open an existing file and not create one: a missing drop file stays missing.
    EXPECT_FALSE(bbsfiles::FileExistsAt(exitInfoFile));
}

TEST_F(DropFilesTest, HeldByAnotherProgramAtExitLeavesItsFileAlone) {
    ExitInfoImage original = bbsfiles::SampleExitInfo();
    bbsfiles::WriteExitInfoFile(exitInfoFile, original);
    ReadExitInfo();
    // Makes the session differ from the file, so even a partial write would show in the final
    // comparison.
    Set(session.exitInfo, exitinfo::timeLimit, 3);
    std::string path = exitInfoFile;
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&path] {
        platform::DosFile holder;
        // The holder only reads but denies writing to others, which is enough to make the door's
        // write fail.
        if (platform::OpenFile(holder, path, platform::Access::Read, platform::Share::DenyWrite) !=
            0)
            return;
        WriteExitInfo();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.returned);
    EXPECT_NE(run.output.find(" (Write)\r\n"), std::string::npos);
    EXPECT_EQ(bbsfiles::ReadFileBytes(exitInfoFile), bbsfiles::ImageBytes(original));
}

// A write that breaks off (here: the file size limit hit after 1000 bytes) must
// leave the BBS's old drop file whole, and say so.
TEST_F(DropFilesTest, FailedWriteLeavesOldFileWhole) {
    ExitInfoImage original = bbsfiles::SampleExitInfo();
    bbsfiles::FillUninterpreted(original, 7);
    bbsfiles::WriteExitInfoFile(exitInfoFile, original);
    ReadExitInfo();
    Set(session.exitInfo, exitinfo::timeLimit, 3);
    // The size limit applies to a whole process and, once the hard limit is lowered, an ordinary
    // process cannot raise it again. Setting it in the child keeps the other tests out of its
    // reach.
    bbsfiles::ChildRun run = bbsfiles::RunInChild([] {
        // By default SIGXFSZ kills the process. Ignored, it lets the write call fail with an error
        // that the door can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1000 bytes is less than the 2363 of a record, so the write gets under way and then
        // breaks off.
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteExitInfo();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.returned);
    EXPECT_NE(run.output.find("Please check this out and run again.\r\n\a\a\a"), std::string::npos);
    EXPECT_EQ(bbsfiles::ReadFileBytes(exitInfoFile), bbsfiles::ImageBytes(original));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(start),
                            std::filesystem::directory_iterator()),
              1);
}

// ---- DORINFO1.DEF ---------------------------------------------------------------

TEST_F(DropFilesTest, PortFromFourthLine) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool write;
        std::uint8_t wantPort;  // comPort starts at 9
        bool wantRead;
    };
    // The port is the digit right after "COM" on the fourth line, and what follows it is ignored:
    // "COM4:57600" gives 4. With fewer lines, or a line that stops at "COM", the port keeps its
    // earlier value, but the file still counts as read. Only a missing file leaves dorInfoRead
    // false.
    const std::vector<Case> cases = {
        {"COM2", bbsfiles::SampleDorInfoLines("COM2"), true, 2, true},
        {"COM0", bbsfiles::SampleDorInfoLines("COM0"), true, 0, true},
        {"four lines only", {"BBS", "SYSOP", "DE", "COM3"}, true, 3, true},
        {"COM4 and more", {"BBS", "SYSOP", "DE", "COM4:57600"}, true, 4, true},
        {"long line four", {"BBS", "SYSOP", "DE", "COM1" + std::string(300, 'x')}, true, 1, true},
        {"two lines", {"BBS", "SYSOP"}, true, 9, true},
        {"short line four", {"BBS", "SYSOP", "DE", "COM"}, true, 9, true},
        {"empty file", {}, true, 9, true},
        {"missing", {}, false, 9, false},
    };
    for (const Case& c : cases) {
        // No case names port 9, so a 9 afterwards means that comPort was left alone.
        session.comPort = 9;
        session.dorInfoRead = false;
        // Clears away the previous case's file; otherwise the case without a file would read that
        // one.
        bbsfiles::RemoveFile(sys + "DORINFO1.DEF");
        if (c.write) bbsfiles::WriteDorInfoFile(sys + "DORINFO1.DEF", c.lines);
        ReadDorInfo();
        EXPECT_EQ(session.comPort, c.wantPort) << c.name;
        EXPECT_EQ(session.dorInfoRead, c.wantRead) << c.name;
    }
}

TEST_F(DropFilesTest, DorInfoPlaceFollowsMultiLineFlag) {
    bbsfiles::WriteDorInfoFile(start + "DORINFO1.DEF", bbsfiles::SampleDorInfoLines("COM2"));
    bbsfiles::WriteDorInfoFile(sys + "DORINFO1.DEF", bbsfiles::SampleDorInfoLines("COM3"));
    ReadDorInfo();
    // Without the multi-line flag the system directory's file is used, with COM3. With it, the
    // start directory's file is used, and the second call has to replace the 3 by 2.
    EXPECT_EQ(session.comPort, 3);
    Set(session.configRa, configra::multiLine, 1);
    ReadDorInfo();
    EXPECT_EQ(session.comPort, 2);
}

// ---- UserOn.BBS lookup ----------------------------------------------------------

TEST_F(DropFilesTest, NodeFromLastRecordWithTheExactName) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    // Only indexes 1 and 3 match exactly. The others differ in case, by a trailing space or by
    // being just the first name. The last match wins, so index 3 with node 4 is expected, not node
    // 2.
    std::vector<UserOnRecord> records = {
        bbsfiles::MakeUserOn("Piet Pietersen", 1),
        bbsfiles::MakeUserOn("Jan Jansen", 2),
        bbsfiles::MakeUserOn("JAN JANSEN", 5),
        bbsfiles::MakeUserOn("Jan Jansen", 4, "JJ", "Utrecht"),
        bbsfiles::MakeUserOn("Jan Jansen ", 6),
        bbsfiles::MakeUserOn("Jan", 7),
    };
    bbsfiles::WriteUserOnFile(sys + "USERON.BBS", records);
    ReadDorInfo();
    EXPECT_EQ(session.nodeNumber, 4);
    EXPECT_EQ(session.userOnIndex, 3);
    EXPECT_EQ(session.userOnEntry.bytes, records[3].bytes);
    EXPECT_TRUE(UserOnEntryFound());
    EXPECT_TRUE(session.nodeKnown);
}

TEST_F(DropFilesTest, NoEntryOrNoFileKeepsNodeOne) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    ReadDorInfo();  // no UserOn.BBS
    EXPECT_EQ(session.nodeNumber, 1);
    // Index 0 is also the place of a first record, so the index alone cannot say whether an entry
    // was found; UserOnEntryFound does.
    EXPECT_EQ(session.userOnIndex, 0);
    EXPECT_FALSE(UserOnEntryFound());

    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", {bbsfiles::MakeUserOn("Piet", 3)});
    ReadDorInfo();
    EXPECT_EQ(session.nodeNumber, 1);
    EXPECT_EQ(session.userOnIndex, 0);
    EXPECT_FALSE(UserOnEntryFound());
    EXPECT_FALSE(session.nodeKnown);  // node 1 is a default, not the caller's node

    // Line 0 is no node of RemoteAccess's.
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", {bbsfiles::MakeUserOn("Jan Jansen", 0)});
    ReadDorInfo();
    // The name matches, so the entry is found, but its line number is 0 and the node remains
    // unknown.
    EXPECT_TRUE(UserOnEntryFound());
    EXPECT_FALSE(session.nodeKnown);
}

TEST_F(DropFilesTest, NoLookupForOtherBbs) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", {bbsfiles::MakeUserOn("Jan Jansen", 3)});
    // A matching record is in place, so node 1 can only mean that the lookup was skipped for this
    // kind of BBS.
    session.bbsKind = BbsKind::OtherBbs;
    ReadDorInfo();
    EXPECT_EQ(session.nodeNumber, 1);
    EXPECT_FALSE(UserOnEntryFound());
}

TEST_F(DropFilesTest, ThousandsOfRecordsGarbageAndAPartialTail) {
    Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
    std::vector<UserOnRecord> records;
    for (int i = 0; i < 5000; ++i) {
        UserOnRecord garbage;
        // The loop index is the seed, so the records differ from one another but are the same on
        // each run.
        bbsfiles::FillRandom(garbage.bytes.data(), garbage.bytes.size(),
                             static_cast<std::uint32_t>(i));
        records.push_back(garbage);
    }
    records[4321] = bbsfiles::MakeUserOn("Jan Jansen", 12);
    Bytes file = bbsfiles::RecordBytes(records);
    // Half a record with the caller's name at the end is no record.
    UserOnRecord tail = bbsfiles::MakeUserOn("Jan Jansen", 99);
    // The first 100 bytes carry the caller's name. As the last match wins, counting this tail
    // would give node 99 instead of 12.
    file.insert(file.end(), tail.bytes.begin(), tail.bytes.begin() + 100);
    bbsfiles::WriteFileBytes(sys + "UserOn.BBS", file);
    ReadDorInfo();
    EXPECT_EQ(session.nodeNumber, 12);
    EXPECT_EQ(session.userOnIndex, 4321);
}

TEST_F(DropFilesTest, OverlongNameLengthIsReadAsTheFieldMaximum) {
    std::string name(35, 'A');
    Set(session.exitInfo, exitinfo::userName, name);
    UserOnRecord rec = bbsfiles::MakeUserOn(name, 3);
    // Byte 0 is the length of the name. Taken as it stands, 200 would run past the 35 characters
    // of the field; cut down to 35, it gives the full name and the record still matches.
    rec.bytes[0] = 200;  // a length byte past the field
    bbsfiles::WriteUserOnFile(sys + "UserOn.BBS", {rec});
    ReadDorInfo();
    EXPECT_EQ(session.nodeNumber, 3);
}

}  // namespace
