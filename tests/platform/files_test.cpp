/*
 * Checks the DOS-style file layer against a real directory: error numbers, sharing locks, block
 * and text reading, whole-file replacement, and names that turn out to be links, FIFOs or devices.
 * The FilesTest cases start with a subdirectory and a ten-byte data.bin, and share two handles so
 * that one can hold the file while the other tries it. Contents are mostly read back through the
 * fixture, stat or a directory listing, so a write is judged by what is on disk. The later cases
 * build their own ScratchDir and put links or odd files in it first. Handles are reused from step
 * to step, so the order of open, check and close matters.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform_fixtures.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::Share;
using platform_test::ScratchDir;

class FilesTest : public ::testing::Test {
   protected:
    // A fatal failure here makes gtest skip the test body, so no file operation is tried without a
    // directory to work in.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        dir_.MakeDir("sub");
        dir_.Write("data.bin", "0123456789");
    }
    // Both handles are closed whether or not the test opened them, so CloseFile has to accept a
    // handle that is not open.
    void TearDown() override {
        platform::CloseFile(a_);
        platform::CloseFile(b_);
    }
    std::string P(const std::string& rel) const { return dir_ / rel; }
    // Gives bare names, not paths, and does not descend into sub. Anything left beside data.bin,
    // such as a temporary file, would show up here.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(e.path().filename());
        }
        // directory_iterator promises no order, and the callers compare with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir_;
    DosFile a_, b_;
};

TEST_F(FilesTest, OpenErrorsAreDosNumbers) {
    struct Case {
        std::string path;
        int rc;
    };
    // A missing last name and a missing directory give different numbers. A regular file used as a
    // directory (data.bin/x) counts as a bad path, while a real directory is found but refused.
    // The empty name is a missing file.
    const std::vector<Case> cases = {
        {P("missing.dat"), platform::kDosFileNotFound},
        {P("nodir/missing.dat"), platform::kDosPathNotFound},
        {P("data.bin/x"), platform::kDosPathNotFound},
        {P("sub"), platform::kDosAccessDenied},
        {"", platform::kDosFileNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::OpenFile(a_, c.path, Access::Read, Share::DenyWrite), c.rc) << c.path;
        // A failed open leaves the handle closed, which also lets the next case use it again with
        // no CloseFile between.
        EXPECT_FALSE(platform::IsOpen(a_)) << c.path;
    }
    // Creating a file does not create its directory, so the missing nodir is a path error and not
    // a missing file.
    EXPECT_EQ(platform::CreateFile(a_, P("nodir/new.dat"), Share::Compat),
              platform::kDosPathNotFound);
    EXPECT_EQ(platform::DeleteFile(P("missing.dat")), platform::kDosFileNotFound);
    EXPECT_EQ(platform::DeleteFile(P("nodir/missing.dat")), platform::kDosPathNotFound);
}

TEST_F(FilesTest, SharingModesAsLocks) {
    struct Case {
        const char* name;
        Access firstAccess;
        Share first;
        Access secondAccess;
        Share second;
        // The result expected from the second open while the first handle is still held.
        int rc;
    };
    // DenyWrite behaves as a shared lock and DenyAll as an exclusive one, whatever the access: a
    // read-only DenyAll still blocks a writer. DenyNone and Compat take no lock, so they neither
    // block nor are blocked. That is why DenyNone beside a DenyAll writer succeeds in both orders,
    // although both handles can write.
    const std::vector<Case> cases = {
        {"two readers", Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite,
         platform::kDosOk},
        {"writer after reader", Access::Read, Share::DenyWrite, Access::ReadWrite, Share::DenyAll,
         platform::kDosSharingViolation},
        {"reader after writer", Access::ReadWrite, Share::DenyAll, Access::Read, Share::DenyWrite,
         platform::kDosSharingViolation},
        {"two writers", Access::ReadWrite, Share::DenyAll, Access::ReadWrite, Share::DenyAll,
         platform::kDosSharingViolation},
        {"deny-none beside a writer", Access::ReadWrite, Share::DenyAll, Access::ReadWrite,
         Share::DenyNone, platform::kDosOk},
        {"writer beside deny-none", Access::ReadWrite, Share::DenyNone, Access::ReadWrite,
         Share::DenyAll, platform::kDosOk},
        {"compat takes no lock", Access::Read, Share::Compat, Access::ReadWrite, Share::DenyAll,
         platform::kDosOk},
        {"deny-all read-only still keeps writers out", Access::Read, Share::DenyAll,
         Access::ReadWrite, Share::DenyAll, platform::kDosSharingViolation},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(platform::OpenFile(a_, P("data.bin"), c.firstAccess, c.first), platform::kDosOk)
            << c.name;
        EXPECT_EQ(platform::OpenFile(b_, P("data.bin"), c.secondAccess, c.second), c.rc) << c.name;
        EXPECT_EQ(platform::IsOpen(b_), c.rc == platform::kDosOk) << c.name;
        // b_ may be closed already when its open was refused. a_ has to go too, so that the open
        // below meets no lock at all.
        platform::CloseFile(b_);
        platform::CloseFile(a_);
        // Closing drops the lock: the second open now succeeds.
        EXPECT_EQ(platform::OpenFile(b_, P("data.bin"), c.secondAccess, c.second), platform::kDosOk)
            << c.name;
        platform::CloseFile(b_);
    }
}

TEST_F(FilesTest, CreateRefusedByALockLeavesTheFileAlone) {
    ASSERT_EQ(platform::OpenFile(a_, P("data.bin"), Access::Read, Share::DenyWrite),
              platform::kDosOk);
    // The other spelling must lead to data.bin itself. If DATA.BIN were taken as a new name, there
    // would be no lock to collide with and the create would succeed.
    EXPECT_EQ(platform::CreateFile(b_, P("DATA.BIN"), Share::DenyAll),
              platform::kDosSharingViolation);
    // Creating empties an existing file, so the lock has to be won before the truncation. The
    // other order would report the violation and still lose the ten bytes.
    EXPECT_EQ(dir_.Read("data.bin"), "0123456789");
    platform::CloseFile(a_);
    ASSERT_EQ(platform::CreateFile(b_, P("DATA.BIN"), Share::DenyAll), platform::kDosOk);
    // Starts at a wrong value, so a FileSize that stores nothing cannot pass for an empty file.
    std::uint32_t size = 99;
    EXPECT_EQ(platform::FileSize(b_, &size), platform::kDosOk);
    EXPECT_EQ(size, 0u);
}

TEST_F(FilesTest, ExclusiveLockWaitsOnlyAsLongAsAsked) {
    ASSERT_EQ(platform::OpenFile(a_, P("data.bin"), Access::Read, Share::DenyWrite),
              platform::kDosOk);
    // DenyNone gets the file open beside the reader without a lock. The exclusive lock is then
    // asked for separately on the open handle.
    ASSERT_EQ(platform::OpenFile(b_, P("data.bin"), Access::ReadWrite, Share::DenyNone),
              platform::kDosOk);
    auto start = std::chrono::steady_clock::now();
    // a_ keeps its shared lock for the whole wait, so the call can only run out its 120 ms and
    // fail.
    EXPECT_FALSE(platform::LockExclusiveWaiting(b_, 120));
    auto waited = std::chrono::steady_clock::now() - start;
    // The bounds are wide on purpose of the check: 10 ms below the wait for clock rounding, and
    // far above it for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(110));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    platform::CloseFile(a_);
    // A wait of 0 still makes one attempt, which succeeds now that the reader is gone.
    EXPECT_TRUE(platform::LockExclusiveWaiting(b_, 0));
    // Shows that the lock is really held: b_ was opened with DenyNone, yet a new reader is now
    // refused.
    EXPECT_EQ(platform::OpenFile(a_, P("data.bin"), Access::Read, Share::DenyWrite),
              platform::kDosSharingViolation);
}

TEST_F(FilesTest, BlocksSeekAndSize) {
    ASSERT_EQ(platform::OpenFile(a_, P("data.bin"), Access::ReadWrite, Share::DenyAll),
              platform::kDosOk);
    char buf[16] = {};
    std::size_t got = 0;
    // Reads 4 of the 10 bytes. The position moves with it, so the next read asks for 16 and gets
    // the remaining 6.
    EXPECT_EQ(platform::ReadBlock(a_, buf, 4, &got), platform::kDosOk);
    EXPECT_EQ(std::string(buf, got), "0123");
    EXPECT_EQ(platform::ReadBlock(a_, buf, sizeof buf, &got),
              platform::kDosOk);  // short at the end
    EXPECT_EQ(std::string(buf, got), "456789");
    // The end of the file is not an error: the result is still kDosOk, and only a count of 0 tells
    // the caller.
    EXPECT_EQ(platform::ReadBlock(a_, buf, sizeof buf, &got), platform::kDosOk);
    EXPECT_EQ(got, 0u);
    // Writing 4 bytes at offset 8 overwrites the 8 and the 9 and adds two more, so the size goes
    // from 10 to 12.
    EXPECT_EQ(platform::SeekFile(a_, 8), platform::kDosOk);
    EXPECT_EQ(platform::WriteBlock(a_, "ABCD", 4), platform::kDosOk);
    std::uint32_t size = 0;
    EXPECT_EQ(platform::FileSize(a_, &size), platform::kDosOk);
    EXPECT_EQ(size, 12u);
    platform::CloseFile(a_);
    EXPECT_EQ(dir_.Read("data.bin"), "01234567ABCD");

    // After the close, each block call reports the closed handle by its own number, distinct from
    // the access error checked below.
    EXPECT_EQ(platform::ReadBlock(a_, buf, 1, &got), platform::kDosFileNotOpen);
    EXPECT_EQ(platform::WriteBlock(a_, "x", 1), platform::kDosFileNotOpen);
    EXPECT_EQ(platform::SeekFile(a_, 0), platform::kDosFileNotOpen);
    ASSERT_EQ(platform::OpenFile(a_, P("data.bin"), Access::Read, Share::DenyWrite),
              platform::kDosOk);
    // The access given at open time decides, not the file's permissions, which allowed ReadWrite a
    // moment ago.
    EXPECT_EQ(platform::WriteBlock(a_, "x", 1), platform::kDosAccessDenied);
}

TEST_F(FilesTest, AppendAddsAtTheEndAndCreatesMissingFiles) {
    // No seek is needed: the handle starts at the end of the existing bytes.
    ASSERT_EQ(platform::AppendFile(a_, P("data.bin"), Share::DenyNone), platform::kDosOk);
    EXPECT_EQ(platform::WriteBlock(a_, "!", 1), platform::kDosOk);
    platform::CloseFile(a_);
    EXPECT_EQ(dir_.Read("data.bin"), "0123456789!");
    // A missing file is made when its directory exists.
    ASSERT_EQ(platform::AppendFile(a_, P("sub/LOG.TXT"), Share::DenyNone), platform::kDosOk);
    EXPECT_EQ(platform::WriteBlock(a_, "line\r\n", 6), platform::kDosOk);
    platform::CloseFile(a_);
    EXPECT_EQ(dir_.Read("sub/LOG.TXT"), "line\r\n");
}

TEST_F(FilesTest, TextLines) {
    struct Case {
        const char* name;
        std::string bytes;
        // The number of characters kept from a line. The rest of a longer line is read and thrown
        // away, not returned as a further line: "abcdef" with 3 gives "abc" and then the next
        // line.
        std::size_t max;
        std::vector<std::string> lines;
    };
    // A CR is dropped only before LF or at the end of the file; elsewhere it is text. With a limit
    // of 2, "ab\r\n" fills up before its CR, which must still be swallowed with the line end. A
    // last line without LF counts, but a final LF does not start another, empty line. With a limit
    // of 0 the lines come back empty, yet their number is right. Ctrl-Z ends the text even when
    // more bytes follow, and text before it on the same line is still returned.
    const std::vector<Case> cases = {
        {"CR LF and LF", "a\r\nbb\n\nccc", 255, {"a", "bb", "", "ccc"}},
        {"long lines are cut", "abcdef\nxy\n", 3, {"abc", "xy"}},
        {"CR just past the limit", "ab\r\ncd\n", 2, {"ab", "cd"}},
        {"CR inside a line stays", "x\ry\n", 255, {"x\ry"}},
        {"CR before the end of file", "ab\r", 255, {"ab"}},
        {"Ctrl-Z ends the text", "one\n\x1Atwo\n", 255, {"one"}},
        {"Ctrl-Z inside a line", "one\x1Atwo\n", 255, {"one"}},
        {"empty file", "", 255, {}},
        {"nothing kept", "abc\nd\n", 0, {"", ""}},
        {"longer than a chunk", std::string(1000, 'a') + "\nb", 255, {std::string(255, 'a'), "b"}},
    };
    for (const Case& c : cases) {
        dir_.Write("text.txt", c.bytes);
        ASSERT_EQ(platform::OpenFile(a_, P("text.txt"), Access::Read, Share::DenyWrite),
                  platform::kDosOk);
        std::vector<std::string> lines;
        std::string line;
        while (platform::ReadTextLine(a_, line, c.max)) {
            lines.push_back(line);
            // Stops a reader that never reports the end; the longest case here has four lines.
            ASSERT_LT(lines.size(), 100u);
        }
        EXPECT_FALSE(platform::ReadTextLine(a_, line, c.max)) << c.name;  // the end stays the end
        EXPECT_EQ(lines, c.lines) << c.name;
        platform::CloseFile(a_);
    }
}

TEST_F(FilesTest, TextLinesMixWithBlocksAndSeeks) {
    dir_.Write("text.txt", "line1\nline2\nline3\n");
    ASSERT_EQ(platform::OpenFile(a_, P("text.txt"), Access::Read, Share::DenyWrite),
              platform::kDosOk);
    std::string line;
    ASSERT_TRUE(platform::ReadTextLine(a_, line, 80));
    EXPECT_EQ(line, "line1");
    char buf[3];
    std::size_t got = 0;
    // The block read continues right after "line1\n", at offset 6, even if the line reader has
    // fetched more of the file than it returned. It takes "lin", which leaves "e2" for the next
    // line.
    EXPECT_EQ(platform::ReadBlock(a_, buf, 3, &got), platform::kDosOk);
    EXPECT_EQ(std::string(buf, got), "lin");
    ASSERT_TRUE(platform::ReadTextLine(a_, line, 80));
    EXPECT_EQ(line, "e2");
    // A seek must also drop any text read ahead; otherwise the next line would be "line3" instead
    // of "line1".
    EXPECT_EQ(platform::SeekFile(a_, 0), platform::kDosOk);
    ASSERT_TRUE(platform::ReadTextLine(a_, line, 80));
    EXPECT_EQ(line, "line1");
}

TEST_F(FilesTest, ReplaceFileSwapsInTheWholeFile) {
    // A mode that the usual umask would not produce, so finding it again below shows it was
    // carried over from the old file.
    chmod(P("data.bin").c_str(), 0640);
    ASSERT_EQ(platform::OpenFile(a_, P("data.bin"), Access::Read, Share::DenyWrite),
              platform::kDosOk);
    // Compares the open handle with whatever the name leads to now, and the name is matched
    // without regard to case.
    EXPECT_TRUE(platform::StillSameFile(a_, P("DATA.BIN")));
    ASSERT_EQ(platform::ReplaceFile(P("DATA.BIN"), "new", 3), platform::kDosOk);
    EXPECT_EQ(dir_.Read("data.bin"), "new");
    // The replacement is a different file under the same name, so the open handle and the name
    // have parted.
    EXPECT_FALSE(platform::StillSameFile(a_, P("data.bin")));
    struct stat st {};
    ASSERT_EQ(stat(P("data.bin").c_str(), &st), 0);
    // The mask removes the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The reader that had it open still sees the old bytes, whole.
    char buf[16];
    std::size_t got = 0;
    EXPECT_EQ(platform::ReadBlock(a_, buf, sizeof buf, &got), platform::kDosOk);
    EXPECT_EQ(std::string(buf, got), "0123456789");

    // A new file has no old mode to keep, so it gets 0666 less the umask: with 022 that is 0644.
    // The umask belongs to the whole process, so the previous one is put back.
    mode_t mask = umask(022);
    ASSERT_EQ(platform::ReplaceFile(P("sub/fresh.sco"), "", 0), platform::kDosOk);
    umask(mask);
    ASSERT_EQ(stat(P("sub/fresh.sco").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    // No temporary file may remain beside the replaced one. fresh.sco lies inside sub and is not
    // listed.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"data.bin", "sub"}));
}

TEST_F(FilesTest, AFailedReplaceLeavesTheOldFileAndNoTrace) {
    EXPECT_EQ(platform::ReplaceFile(P("nodir/x.sco"), "abc", 3), platform::kDosPathNotFound);
    EXPECT_EQ(platform::ReplaceFile(P("sub"), "abc", 3), platform::kDosAccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(P("sub")));
    // The empty name is a bad path here, while OpenFile calls it a missing file.
    EXPECT_EQ(platform::ReplaceFile("", "abc", 3), platform::kDosPathNotFound);

    // A write that fails half-way (the file size limit stands in for a full disk).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // 4 bytes is less than the 13 to be written, so the write cannot complete. Only the soft limit
    // is lowered, which is what allows it to be raised again afterwards.
    small.rlim_cur = 4;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are back, because the
    // limit also applies to the test program's own output when that goes to a file.
    int rc = platform::ReplaceFile(P("data.bin"), "much too long", 13);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, platform::kDosDiskWrite);
    EXPECT_EQ(dir_.Read("data.bin"), "0123456789");
    // The half-written data must be gone too, not only kept out of data.bin.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"data.bin", "sub"}));
}

TEST_F(FilesTest, DeleteAndExists) {
    // FileExists and DeleteFile also find data.bin under another spelling.
    EXPECT_TRUE(platform::FileExists(P("DATA.bin")));
    EXPECT_EQ(platform::DeleteFile(P("DATA.bin")), platform::kDosOk);
    EXPECT_FALSE(platform::FileExists(P("data.bin")));
    EXPECT_EQ(platform::DeleteFile(P("sub")), platform::kDosAccessDenied);
    EXPECT_FALSE(platform::FileExists(""));
}

}  // namespace

namespace {

using platform::Access;
using platform::DosFile;
using platform::Share;
using platform_test::ScratchDir;

// What is under a BBS file's name when it is not a regular file, and what each
// file operation makes of it: never a wait, never a replacement.
struct OddFile {
    // Also becomes the gtest case name, so it is limited to letters and digits. The test body
    // looks for the prefix "Link" in it.
    const char* label;
    // Puts the odd file at the path and returns whether that worked.
    bool (*make)(const std::string& path);
};
// The case's name in test output, not its bytes.
void PrintTo(const OddFile& c, std::ostream* os) {
    *os << c.label;
}

bool MakeFifo(const std::string& p) {
    return mkfifo(p.c_str(), 0666) == 0;
}
bool LinkToDevice(const std::string& p) {
    return symlink("/dev/null", p.c_str()) == 0;
}
// The FIFO lies beside the link, under the link's name with ".fifo" added.
bool LinkToFifo(const std::string& p) {
    return MakeFifo(p + ".fifo") && symlink((p + ".fifo").c_str(), p.c_str()) == 0;
}

class NotARegularFile : public ::testing::TestWithParam<OddFile> {};

TEST_P(NotARegularFile, IsUnopenableAndNeverReplacedOrRemoved) {
    ScratchDir dir;
    std::string path = dir / "EXITINFO.BBS";
    ASSERT_TRUE(GetParam().make(path));
    struct stat before {};
    // stat follows links, so for the two link cases this describes the device or the FIFO at the
    // far end.
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    DosFile f;
    // A plain open of a FIFO for reading or writing alone waits for the other end, and here nobody
    // opens it. An implementation that waited would hang this test.
    for (Access access : {Access::Read, Access::Write, Access::ReadWrite})
        EXPECT_EQ(platform::OpenFile(f, path, access, Share::DenyNone), platform::kDosAccessDenied);
    EXPECT_EQ(platform::CreateFile(f, path, Share::Compat), platform::kDosAccessDenied);
    EXPECT_EQ(platform::AppendFile(f, path, Share::Compat), platform::kDosAccessDenied);
    EXPECT_EQ(platform::ReplaceFile(path, "abc", 3), platform::kDosAccessDenied);
    EXPECT_EQ(platform::CreateNewFile(path, "abc", 3),
              platform::kDosOk);  // something is there: left alone
    platform::CloseFile(f);

    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode and type mean that nothing was put in the place of what the path leads to.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    // Only the bare FIFO is tried for deletion. The type alone cannot pick it out, since stat
    // reports a FIFO for LinkToFifo as well, so the label decides.
    if (S_ISFIFO(before.st_mode) && !std::string(GetParam().label).starts_with("Link")) {
        EXPECT_EQ(platform::DeleteFile(path), platform::kDosAccessDenied);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         ::testing::Values(OddFile{"Fifo", MakeFifo},
                                           OddFile{"LinkToDevice", LinkToDevice},
                                           OddFile{"LinkToFifo", LinkToFifo}),
                         [](const ::testing::TestParamInfo<OddFile>& info) {
                             return std::string(info.param.label);
                         });

TEST(CreateNewFile, MakesAMissingFileWholeAndNeverReplacesOne) {
    ScratchDir dir;
    std::string path = dir / "fortuinv.sco";
    ASSERT_EQ(platform::CreateNewFile(path, "first", 5), platform::kDosOk);
    // The second call also returns kDosOk although it writes nothing, so the result does not tell
    // a caller whether the file was made.
    ASSERT_EQ(platform::CreateNewFile(path, "second", 6), platform::kDosOk);
    EXPECT_EQ(dir.Read("fortuinv.sco"), "first");
    // A link that leads nowhere is not turned into a file.
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    // The link itself counts as something already there, so this is kDosOk with nothing done.
    // ReplaceFile follows the link, finds no file and says so.
    EXPECT_EQ(platform::CreateNewFile(dir / "dangling", "x", 1), platform::kDosOk);
    EXPECT_EQ(platform::ReplaceFile(dir / "dangling", "x", 1), platform::kDosFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // The dangling link is still in place, and neither call left a temporary file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "fortuinv.sco"}));
}

// A final name that is a link to a regular file: the file it points to is
// replaced and the link stays (a shared top ten linked into each program directory).
TEST(ReplaceFile, FollowsALinkToARegularFileAndKeepsTheLink) {
    ScratchDir dir;
    dir.MakeDir("shared");
    dir.Write("shared/fortuinv.sco", "old");
    ASSERT_EQ(symlink((dir / "shared/fortuinv.sco").c_str(), (dir / "fortuinv.sco").c_str()), 0);
    ASSERT_EQ(platform::ReplaceFile(dir / "fortuinv.sco", "new", 3), platform::kDosOk);
    // Renaming a new file onto the link's own name would turn the link into a regular file and
    // leave the shared copy old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "fortuinv.sco"));
    EXPECT_EQ(dir.Read("shared/fortuinv.sco"), "new");
}

// The activity file and the log are made or appended through CreateFile and
// AppendFile: a link to a file is written through and stays, a link that leads
// nowhere is a missing file that cannot be made (nothing appears at its target).
TEST(CreateAndAppend, FollowALinkToAFileAndNeverMakeOneAtADanglingLink) {
    ScratchDir dir;
    dir.MakeDir("shared");
    dir.Write("shared/UserDoes.2", "old activity");
    dir.Write("shared/RA.LOG", "line 1\r\n");
    ASSERT_EQ(symlink((dir / "shared/UserDoes.2").c_str(), (dir / "UserDoes.2").c_str()), 0);
    ASSERT_EQ(symlink((dir / "shared/RA.LOG").c_str(), (dir / "RA.LOG").c_str()), 0);
    DosFile f;
    // The create empties the file behind the link, so the 12 old bytes are gone and only the 3 new
    // ones remain.
    ASSERT_EQ(platform::CreateFile(f, dir / "UserDoes.2", Share::Compat), platform::kDosOk);
    ASSERT_EQ(platform::WriteBlock(f, "new", 3), platform::kDosOk);
    platform::CloseFile(f);
    ASSERT_EQ(platform::AppendFile(f, dir / "RA.LOG", Share::Compat), platform::kDosOk);
    ASSERT_EQ(platform::WriteBlock(f, "line 2\r\n", 8), platform::kDosOk);
    platform::CloseFile(f);
    EXPECT_EQ(dir.Read("shared/UserDoes.2"), "new");
    EXPECT_EQ(dir.Read("shared/RA.LOG"), "line 1\r\nline 2\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "UserDoes.2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "RA.LOG"));

    // Both links point to the same missing name, so one check that it does not exist covers the
    // create and the append.
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "UserDoes.3").c_str()), 0);
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "RA3.LOG").c_str()), 0);
    EXPECT_EQ(platform::CreateFile(f, dir / "UserDoes.3", Share::Compat),
              platform::kDosFileNotFound);
    EXPECT_EQ(platform::AppendFile(f, dir / "RA3.LOG", Share::Compat), platform::kDosFileNotFound);
    EXPECT_FALSE(platform::IsOpen(f));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));

    // A name with nothing at it is still made.
    ASSERT_EQ(platform::AppendFile(f, dir / "RA4.LOG", Share::Compat), platform::kDosOk);
    platform::CloseFile(f);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "RA4.LOG"));
}

}  // namespace
