// The BBS's files after a call in which they did not stay as the door found
// them: a DOOR.SYS another writer changed, removed or replaced, a MODUSER.DAT
// that appeared, a directory that takes no new file, an EXITINFO.BBS with more
// than one record, a leftover UserDoes.1; and files that are no drop file at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/vt_screen.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::MinutesShown;
using doorproc::ScratchNode;

// A 52-line GAP DOOR.SYS, CR LF, with 30 minutes left, security 50, line 42 at 100.
std::vector<std::string> DoorSysLines() {
    std::vector<std::string> l = {"COM1:", "38400", "8",        "1",     "38400", "Y",  "Y",
                                  "Y",     "Y",     "Piet",     "A'dam", "1",     "2",  "X",
                                  "50",    "12",    "01-01-26", "1800",  "30",    "GR", "24"};
    while (l.size() < 52) l.push_back(std::to_string(l.size() + 1));
    l[41] = "100";
    return l;
}
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Cards until the minutes differ from `start` (the net is not 0), at most ten.
int PlayUntilNetMoves(DoorProcess& door, int start) {
    int shown = start;
    for (int card = 0; card < 10 && shown == start; ++card) {
        door.TypeCaller("1");
        door.Pump(3000);
        shown = MinutesShown(door);
    }
    return shown - start;
}

struct DoorSysDir {
    bbsfiles::ScratchDir dir{"keptdoorsys"};
    doorproc::DoorOptions options;
    std::string path = dir.File("DOOR.SYS");
    explicit DoorSysDir(const std::string& text) {
        bbsfiles::WriteTextFile(path, text);
        options.startDir = dir.path;
        options.programDir = dir.path + "prog/";
        options.link = CallerLink::Pty;
        options.linkFromDropFile = false;
    }
    std::string Log() const { return bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG"); }
};

// The BBS changed DOOR.SYS while the caller played: the door's lines go into the
// file as it is now. Gone, or no DOOR.SYS any more: nothing is written, and the log says so.
TEST(DoorSysChangedDuringTheCall, OnlyTheDoorsLinesChange) {
    DoorSysDir d(Joined(DoorSysLines()));
    DoorProcess door(d.options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    std::vector<std::string> now = DoorSysLines();
    now[14] = "99";   // security
    now[29] = "777";  // some line the door never reads
    now[41] = "500";  // time credits
    bbsfiles::WriteTextFile(d.path, Joined(now));
    int net = PlayUntilNetMoves(door, 30);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());

    now[17] = std::to_string((30 + net) * 60);
    now[18] = std::to_string(30 + net);
    now[41] = std::to_string(500 + net);
    EXPECT_EQ(LinesOf(bbsfiles::ReadTextFile(d.path)), now);
}

TEST(DoorSysChangedDuringTheCall, GoneOrNoDoorSysIsLeftAndLogged) {
    struct Case {
        const char* name;
        const char* replacement;  // nullptr: removed
        const char* logged;
    } cases[] = {{"removed", nullptr, "is gone"},
                 {"replaced", "hallo\nwereld\n", "is no DOOR.SYS any more: line 1 (hallo)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorSysDir d(Joined(DoorSysLines()));
        DoorProcess door(d.options);
        ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
        if (c.replacement)
            bbsfiles::WriteTextFile(d.path, c.replacement);
        else
            bbsfiles::RemoveFile(d.path);
        door.TypeCaller("4");
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);
        if (c.replacement)
            EXPECT_EQ(bbsfiles::ReadTextFile(d.path), c.replacement);
        else
            EXPECT_FALSE(bbsfiles::FileExistsAt(d.path));
        EXPECT_NE(d.Log().find(c.logged), std::string::npos) << d.Log();
    }
}

// A line 42 beyond what a BBS counts (thirty nines) is held at the most it takes.
TEST(DoorSysWriteBack, TimeCreditsAreHeldAtTheirBound) {
    std::vector<std::string> lines = DoorSysLines();
    lines[41] = std::string(30, '9');
    DoorSysDir d(Joined(lines));
    DoorProcess door(d.options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    int net = PlayUntilNetMoves(door, 30);
    ASSERT_NE(net, 0);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    std::vector<std::string> back = LinesOf(bbsfiles::ReadTextFile(d.path));
    ASSERT_EQ(back.size(), 52u);
    EXPECT_EQ(back[41], "4294967295");
}

// Synchronet: a MODUSER.DAT that appeared during the call is not the door's to replace.
TEST(ModUserDatAppearedDuringTheCall, IsKeptAndLogged) {
    bbsfiles::ScratchDir dir{"keptmoduser"};
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"),
                            "0\n-1\n38400\nSynchronet 3.20a\n7\nJan Jansen\njj\n50\n45\n1\n2\n");
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = CallerLink::Stdio;
    options.linkFromDropFile = true;
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    const std::string theirs = "10\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n0\r\n";
    bbsfiles::WriteTextFile(dir.File("MODUSER.DAT"), theirs);
    ASSERT_NE(PlayUntilNetMoves(door, 45), 0);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("MODUSER.DAT")), theirs);
    std::string log = bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG");
    EXPECT_NE(log.find("MODUSER.DAT appeared during the call and is kept"), std::string::npos)
        << log;
}

// A directory that takes no new file: DOOR.SYS is written over in place only
// when the new text is exactly as long; else it stays whole, and the sysop and
// the log are told. The call ends as ever.
TEST(ReadOnlyDropFileDirectory, DoorSysOfAnotherLengthIsKeptWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the door as another user";
    constexpr int kNobody = 65534;
    std::vector<std::string> lines = DoorSysLines();
    lines[17] = "1800 ";  // the door writes "1800": one byte shorter
    DoorSysDir d(Joined(lines));
    d.options.runAsUser = kNobody;
    d.options.link = CallerLink::Socket;  // TAVO_COM1=fd:3: no device of root's to open
    std::filesystem::create_directories(d.options.programDir);
    ::chmod(d.options.programDir.c_str(), 0777);
    ::chmod(d.path.c_str(), 0666);
    ::chmod(d.dir.path.c_str(), 0755);  // root's: no new file beside DOOR.SYS for the door
    DoorProcess door(d.options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen")) << door.stdOutput << door.localOutput;
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(bbsfiles::ReadTextFile(d.path), Joined(lines));
    const std::string said = "Cannot write " + d.path + " whole";
    // The door runs as another user than the test's terminals: headless, it says
    // so on standard error where it would say it on the sysop's screen as well.
    EXPECT_NE(door.stdOutput.find(said), std::string::npos) << door.stdOutput;
    EXPECT_NE(d.Log().find(said), std::string::npos) << d.Log();
}

// EXITINFO.BBS longer than its record: the record goes over the first 2363
// bytes, what follows stays.
TEST(ExitInfoLongerThanARecord, KeepsItsTail) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    const std::string path = node.nodeDir + "EXITINFO.BBS";
    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), ExitInfoImage::kSize);
    bbsfiles::Bytes tail = bbsfiles::RandomBytes(700, 18);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    bbsfiles::WriteFileBytes(path, bytes);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    bbsfiles::Bytes back = bbsfiles::ReadFileBytes(path);
    ASSERT_EQ(back.size(), ExitInfoImage::kSize + tail.size());
    EXPECT_EQ(bbsfiles::Bytes(back.begin() + ExitInfoImage::kSize, back.end()), tail);

    // A crash's record, written from the signal handler, keeps it too.
    DoorProcess crashed(node.Options(CallerLink::Socket));
    ASSERT_TRUE(crashed.WaitForCaller("4. Stoppen"));
    crashed.Signal(SIGSEGV);
    ASSERT_TRUE(crashed.WaitExit());
    EXPECT_EQ(crashed.exitCode, 216);
    back = bbsfiles::ReadFileBytes(path);
    ASSERT_EQ(back.size(), ExitInfoImage::kSize + tail.size());
    EXPECT_EQ(bbsfiles::Bytes(back.begin() + ExitInfoImage::kSize, back.end()), tail);
}

// A single-line system is node 1: a UserDoes.1 left from before goes at exit.
TEST(LeftoverUserDoesOnASingleLineSystem, IsDeletedAtExit) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    bbsfiles::WriteTextFile(node.File("UserDoes.1"), "Using a door\r\n");
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("UserDoes.1")));
}

// A RemoteAccess node directory given as the argument is RemoteAccess's, wherever
// the door was started.
TEST(RemoteAccessNodeDirectoryAsArgument, IsFoundAsRemoteAccess) {
    ScratchNode node({"--remote", "--name", "Piet Puk"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    std::filesystem::create_directories(options.programDir);
    options.startDir = options.programDir;
    options.args = {node.nodeDir};
    const std::string exitInfo = node.nodeDir + "EXITINFO.BBS";
    int elapsed = Get(bbsfiles::ReadExitInfoFile(exitInfo), exitinfo::userElapsed);
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen")) << door.localOutput;
    EXPECT_TRUE(door.WaitForLocal("Piet Puk"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(Get(bbsfiles::ReadExitInfoFile(exitInfo), exitinfo::userElapsed), elapsed + 5);
}

// A file that is no drop file: one line naming it and its wrong line, on the
// sysop's screen, on standard error and in the log; no call for "Caller".
struct NotADropFile {
    const char* name;
    const char* fileName;  // in the scratch directory
    std::string bytes;
    bool asArgument;      // the file's path on the command line, else found in the start directory
    std::string message;  // "{dir}" is the scratch directory
};
void PrintTo(const NotADropFile& c, std::ostream* os) {
    *os << c.name;
}

class NoDropFile : public ::testing::TestWithParam<NotADropFile> {};

TEST_P(NoDropFile, HaltsNamingTheFileAndTheLine) {
    const NotADropFile& c = GetParam();
    bbsfiles::ScratchDir dir{"nodropfile"};
    bbsfiles::WriteTextFile(dir.File(c.fileName), c.bytes);
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.env.emplace_back("LC_ALL", "C.UTF-8");
    if (c.asArgument) options.args = {dir.File(c.fileName)};
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    std::string line = c.message;
    line.replace(line.find("{dir}"), 5, dir.path);
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    std::string shown;
    for (int row = 1; row <= 25; ++row) shown += screen.Row(row);
    // The line may be wider than the screen: its start is on it.
    EXPECT_NE(shown.find(line.substr(0, 60)), std::string::npos) << screen.Text();
    EXPECT_NE(door.stdOutput.find(line), std::string::npos) << door.stdOutput;
    std::string log = bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG");
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(door.localOutput.find("Caller"), std::string::npos);
}

std::string ExitInfoBytes() {
    bbsfiles::Bytes b = bbsfiles::ImageBytes(bbsfiles::SampleExitInfo());
    return std::string(b.begin(), b.end());
}

INSTANTIATE_TEST_SUITE_P(
    Door, NoDropFile,
    ::testing::Values(
        NotADropFile{"RandomBytes", "junk.bin",
                     [] {
                         bbsfiles::Bytes b = bbsfiles::RandomBytes(4000, 7);
                         return std::string(b.begin(), b.end());
                     }(),
                     true, "{dir}junk.bin is no DOOR32.SYS or DOOR.SYS: line 1 ("},
        NotADropFile{
            "TwoWords", "DOOR32.SYS", "hallo\nwereld\n", false,
            "{dir}DOOR32.SYS is no DOOR32.SYS: line 1 (hallo) is not 0, 1 or 2, halting !"},
        NotADropFile{"ExitInfo", "EXITINFO.BBS", ExitInfoBytes(), true,
                     "{dir}EXITINFO.BBS is no DOOR32.SYS or DOOR.SYS: line 1 ("},
        NotADropFile{
            "DorInfo", "DORINFO1.DEF",
            "Fortuin BBS\nJan\nJansen\nCOM1\n38400 BAUD,N,8,1\n0\nPIET\nPUK\nA'dam\n1\n"
            "10\n30\n",
            true,
            "{dir}DORINFO1.DEF is no DOOR32.SYS or DOOR.SYS: line 1 (Fortuin BBS) is not 0, "
            "1 or 2, halting !"},
        NotADropFile{"Door32CommTypeTelnet", "DOOR32.SYS",
                     "telnet\n3\n38400\nMystic\n1\nJan\n\n10\n30\n1\n1\n", false,
                     "{dir}DOOR32.SYS is no DOOR32.SYS: line 1 (telnet) is not 0, 1 or 2, "
                     "halting !"},
        NotADropFile{"DoorSysWithoutPort", "DOOR.SYS", "hallo\r\n38400\r\n", false,
                     "{dir}DOOR.SYS is no DOOR.SYS: line 1 (hallo) is not COMn:, halting !"},
        NotADropFile{"EmptyDoor32", "DOOR32.SYS", "", false,
                     "{dir}DOOR32.SYS is no DOOR32.SYS: line 1 is missing, halting !"}),
    [](const ::testing::TestParamInfo<NotADropFile>& info) {
        return std::string(info.param.name);
    });

}  // namespace
