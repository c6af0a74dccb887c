// The door among files that are not what they should be: a FIFO in place of a
// BBS file, a directory that takes no new file, links planted where the door
// makes its temporary files, a file size limit. It never waits on such a file,
// never writes through a planted link and never turns a FIFO into a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "game/score_file.h"
#include "platform/files/temp_files.h"
#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

enum class Where { System, Node, Program };

struct FifoCase {
    const char* label;
    Where where;
    const char* name;
    int exitCode;         // of the door's end after "4" (or by itself)
    const char* message;  // seen by the sysop, the caller or on standard output; "" for none
};
// The case's name in test output, not its bytes.
void PrintTo(const FifoCase& c, std::ostream* os) {
    *os << c.label;
}

std::string FifoName(const ::testing::TestParamInfo<FifoCase>& info) {
    return info.param.label;
}

class FifoInPlaceOfAFile : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInPlaceOfAFile, TheDoorEndsInBoundedTimeAndTheFifoStays) {
    const FifoCase& c = GetParam();
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    std::string dir = c.where == Where::System ? node.dir
                      : c.where == Where::Node ? node.nodeDir
                                               : options.programDir;
    std::filesystem::create_directories(dir);
    std::string path = dir + c.name;
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;

    DoorProcess door(options);
    ASSERT_TRUE(door.started());
    // Either the game comes up and the caller stops, or the door ends by itself.
    if (door.WaitForCaller("4. Stoppen", 10000)) door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit(20000));
    EXPECT_EQ(door.exitCode, c.exitCode);
    if (c.message[0] != '\0') {
        std::string all = door.localOutput + door.callerOutput + door.stdOutput;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
    }
    EXPECT_TRUE(door.SysopTerminalRestored());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    EveryFileKind, FifoInPlaceOfAFile,
    ::testing::Values(
        FifoCase{"ExitInfo", Where::Node, "EXITINFO.BBS", 0, "Error opening EXITINFO.BBS! (READ)"},
        FifoCase{"DorInfo", Where::Node, "DORINFO1.DEF", 0, ""},
        FifoCase{"ConfigRa", Where::System, "CONFIG.RA", 0, "Error opening CONFIG.RA!"},
        FifoCase{"ModemRa", Where::System, "MODEM.RA", 0, ""},
        FifoCase{"LanguageRa", Where::System, "LANGUAGE.RA", 0, ""},
        FifoCase{"RalFile", Where::System, "ENGLISH.RAL", 0, ""},
        FifoCase{"UserOn", Where::System, "USERON.BBS", 0, ""},
        FifoCase{"PageStat", Where::System, "PAGESTAT.RA", 0, ""},
        FifoCase{"NodeMessage", Where::System, "NODE1.RA", 0, ""},
        FifoCase{"ScoreFile", Where::Program, "fortuinv.sco", 5, ""},
        FifoCase{"Log", Where::System, "RA.LOG", 0, ""}),
    FifoName);

ScoreRecord NegativeTable() {
    ScoreRecord seeded;
    for (int place = 1; place <= kPlaces; ++place) {
        SetScoreName(seeded, place, "Seed " + std::to_string(place));
        SetScoreValue(seeded, place, -place);
    }
    return seeded;
}

// The door run by another user than the one owning the directories: the files
// are writable, the directories are not, so no new file can be made beside them.
TEST(ReadOnlyDirectories, WritableFilesAreWrittenInPlaceAndThatIsLogged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the door as another user than the files' owner";
    constexpr int kNobody = 65534;
    ScratchNode node({"--remote", "--name", "Piet Puk", "--elapsed", "10"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    options.sysopTerminal = false;
    options.runAsUser = kNobody;
    std::filesystem::create_directories(options.programDir);
    bbsfiles::WriteImageFile(options.programDir + "fortuinv.sco", NegativeTable());
    bbsfiles::WriteTextFile(node.dir + "RA.LOG", "");
    for (const auto& e : std::filesystem::recursive_directory_iterator(node.dir)) {
        if (e.is_regular_file()) ::chmod(e.path().c_str(), 0666);
        if (e.is_directory()) ::chmod(e.path().c_str(), 0755);  // root's: no new file for the door
    }
    const std::string exitInfo = node.nodeDir + "EXITINFO.BBS";

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0) << door.stdOutput;

    // The stop path's time (5 minutes back to userElapsed) and the result are kept.
    EXPECT_EQ(Get(bbsfiles::ReadExitInfoFile(exitInfo), exitinfo::userElapsed), 15);
    EXPECT_EQ(bbsfiles::ReadFileBytes(exitInfo).size(), ExitInfoImage::kSize);
    ScoreRecord table = bbsfiles::ImageFromBytes<ScoreRecord>(
        bbsfiles::ReadFileBytes(options.programDir + "fortuinv.sco"));
    EXPECT_EQ(ScoreName(table, 1), "Piet Puk");
    EXPECT_EQ(ScoreName(table, 2), "Seed 1");
    std::string log = bbsfiles::ReadTextFile(node.dir + "RA.LOG");
    EXPECT_NE(log.find("EXITINFO.BBS in place"), std::string::npos) << log;
    EXPECT_NE(log.find("fortuinv.sco in place"), std::string::npos) << log;

    // A crash: the emergency path's file could not be made beside the drop file
    // either, so the drop file itself was kept open to be written over.
    auto img = bbsfiles::ReadExitInfoFile(exitInfo);
    Set(img, exitinfo::timeOfCreation, std::string_view("--:--"));
    bbsfiles::WriteImageFile(exitInfo, img);
    DoorProcess crashed(options);
    ASSERT_TRUE(crashed.WaitForCaller("4. Stoppen"));
    crashed.Signal(SIGSEGV);
    ASSERT_TRUE(crashed.WaitExit());
    EXPECT_EQ(crashed.exitCode, 216);
    EXPECT_NE(Get(bbsfiles::ReadExitInfoFile(exitInfo), exitinfo::timeOfCreation), "--:--");
    EXPECT_EQ(bbsfiles::ReadFileBytes(exitInfo).size(), ExitInfoImage::kSize);
}

// A file size limit below the drop file's size: the write of EXITINFO.BBS fails
// instead of the door being killed in the middle of it, the drop-file error path
// runs, and the old file stays whole with no temporary left beside it.
TEST(FileSizeLimit, AWriteBeyondItFailsAndTheErrorPathRuns) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    const std::string exitInfo = node.nodeDir + "EXITINFO.BBS";
    const bbsfiles::Bytes before = bbsfiles::ReadFileBytes(exitInfo);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    const struct rlimit small = {1024, 1024};  // fortuinv.sco fits, EXITINFO.BBS does not
    ASSERT_EQ(::prlimit(door.pid, RLIMIT_FSIZE, &small, nullptr), 0);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.termSignal, 0);
    EXPECT_EQ(door.exitCode, 0);
    std::string all = door.localOutput + door.stdOutput;
    EXPECT_NE(all.find("Please check this out and run again."), std::string::npos) << all;
    EXPECT_TRUE(door.SysopTerminalRestored());
    EXPECT_EQ(bbsfiles::ReadFileBytes(exitInfo), before);
    for (const auto& e : std::filesystem::directory_iterator(node.nodeDir)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".EXITINFO.BBS.")) << e.path();
    }
}

// The final names as symbolic links (a shared top ten, files kept elsewhere):
// a link to a file is read and written through and stays a link; a link that
// leads nowhere is a missing file that is never made at the link's target.
struct LinkedNode {
    LinkedNode()
        : node({"--remote", "--multiline", "--node", "2", "--name", "Piet Puk"}, "links") {}
    std::string ExitInfo() const { return node.nodeDir + "EXITINFO.BBS"; }
    std::string Activity() const { return node.dir + "UserDoes.2"; }
    std::string Log() const { return node.dir + "RA.LOG"; }
    std::string Score(const doorproc::DoorOptions& o) const {
        return o.programDir + "fortuinv.sco";
    }
    // A caller on a socket, no sysop's terminal, and the program directory made
    // so that a link can stand in it before the door runs.
    doorproc::DoorOptions Options() const {
        doorproc::DoorOptions o = node.Options(CallerLink::Socket);
        o.sysopTerminal = false;
        std::filesystem::create_directories(o.programDir);
        return o;
    }
    // Each name made a link to its target in the shared directory.
    ::testing::AssertionResult Link(
        const std::vector<std::pair<std::string, std::string>>& links) const {
        for (const auto& [name, target] : links) {
            if (::symlink(shared.File(target).c_str(), name.c_str()) != 0)
                return ::testing::AssertionFailure() << name;
        }
        return ::testing::AssertionSuccess();
    }
    ScratchNode node;
    bbsfiles::ScratchDir shared{"shared"};
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsLink(const std::string& path) {
    return std::filesystem::is_symlink(path);
}

TEST(LinksAtFinalNames, ALinkToAFileIsFollowedAndStays) {
    LinkedNode n;
    ASSERT_TRUE(n.node.ok);
    doorproc::DoorOptions options = n.Options();
    auto img = bbsfiles::ReadExitInfoFile(n.ExitInfo());
    Set(img, exitinfo::timeOfCreation, std::string_view("--:--"));
    bbsfiles::WriteImageFile(n.shared.File("EXITINFO.BBS"), img);
    bbsfiles::WriteImageFile(n.shared.File("fortuinv.sco"), NegativeTable());
    bbsfiles::WriteTextFile(n.shared.File("RA.LOG"), "");
    bbsfiles::WriteTextFile(n.shared.File("UserDoes.2"), "");
    ::unlink(n.ExitInfo().c_str());
    ::unlink(n.Log().c_str());
    const std::vector<std::pair<std::string, std::string>> links = {
        {n.ExitInfo(), "EXITINFO.BBS"},
        {n.Score(options), "fortuinv.sco"},
        {n.Log(), "RA.LOG"},
        {n.Activity(), "UserDoes.2"}};
    ASSERT_TRUE(n.Link(links));

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    EXPECT_NE(bbsfiles::ReadTextFile(n.shared.File("UserDoes.2")), "");  // written through
    EXPECT_TRUE(IsLink(n.Activity()));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0) << door.stdOutput;

    for (const auto& [name, target] : links) {
        if (target != "UserDoes.2") {
            EXPECT_TRUE(IsLink(name)) << name << " is no longer a link";
        }
    }
    EXPECT_NE(
        Get(bbsfiles::ReadExitInfoFile(n.shared.File("EXITINFO.BBS")), exitinfo::timeOfCreation),
        "--:--");
    ScoreRecord table = bbsfiles::ImageFromBytes<ScoreRecord>(
        bbsfiles::ReadFileBytes(n.shared.File("fortuinv.sco")));
    EXPECT_EQ(ScoreName(table, 1), "Piet Puk");
    // The node's activity goes when the call ends: the name no longer says anything.
    EXPECT_FALSE(Exists(n.Activity()));

    DoorProcess hungUp(options);  // a visit that logs a line
    ASSERT_TRUE(hungUp.WaitForCaller("4. Stoppen"));
    hungUp.HangUpCaller();
    ASSERT_TRUE(hungUp.WaitExit());
    EXPECT_NE(bbsfiles::ReadTextFile(n.shared.File("RA.LOG")).find("Carrier lost."),
              std::string::npos);
    EXPECT_TRUE(IsLink(n.Log()));
}

TEST(LinksAtFinalNames, ALinkThatLeadsNowhereIsNotMade) {
    LinkedNode n;
    ASSERT_TRUE(n.node.ok);
    doorproc::DoorOptions options = n.Options();
    ::unlink(n.Log().c_str());
    const std::vector<std::pair<std::string, std::string>> links = {
        {n.Score(options), "fortuinv.sco"}, {n.Log(), "RA.LOG"}, {n.Activity(), "UserDoes.2"}};
    ASSERT_TRUE(n.Link(links));

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 2);  // the top ten is missing and may not be made
    for (const auto& [name, target] : links) {
        EXPECT_TRUE(IsLink(name)) << name;
        EXPECT_FALSE(Exists(n.shared.File(target))) << target << " was made through the link";
    }
}

// Temporary files made by a writer that is gone (a door killed with -9): the
// next door that writes the file removes them; one of a running writer stays.
struct Leftovers {
    std::string deadFile;  // a temporary of a process that no longer exists
    std::string deadLink;  // the same name kind, but a link planted at it
};

Leftovers LeaveTempsOfADeadWriter(const std::string& target, const std::string& victim) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        platform::TempFile a, b;
        platform::MakeTempBeside(target, a);
        platform::MakeTempBeside(target, b);
        ::unlink(b.path.c_str());
        int ignored = ::symlink(victim.c_str(), b.path.c_str());
        (void)ignored;
        std::string names = a.path + "\n" + b.path + "\n";
        ignored = static_cast<int>(::write(fds[1], names.data(), names.size()));
        ::_exit(0);  // killed, as far as its files are concerned
    }
    ::close(fds[1]);
    std::string names;
    char buf[512];
    for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;)
        names.append(buf, static_cast<std::size_t>(r));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Leftovers l;
    std::size_t nl = names.find('\n');
    if (nl != std::string::npos) {
        l.deadFile = names.substr(0, nl);
        l.deadLink = names.substr(nl + 1, names.size() - nl - 2);
    }
    return l;
}

// Links planted at the names of temporary files (the fixed name of old, and
// names of the door's own pattern) are never written through; the crash path
// writes the drop file whole without opening anything by name.
TEST(PlantedLinks, NoTemporaryNameWritesThroughALinkAndStaleOnesAreCleaned) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    bbsfiles::ScratchDir elsewhere("victim");
    const std::string victim = elsewhere.File("precious");
    bbsfiles::WriteTextFile(victim, "precious");
    const std::string exitInfo = node.nodeDir + "EXITINFO.BBS";
    ASSERT_EQ(::symlink(victim.c_str(), (exitInfo + ".tavo-new").c_str()), 0);
    Leftovers dropTemps = LeaveTempsOfADeadWriter(exitInfo, victim);
    platform::TempFile running;  // a node writing this very moment
    ASSERT_EQ(platform::MakeTempBeside(exitInfo, running), 0);
    ::close(running.fd);

    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    std::filesystem::create_directories(options.programDir);
    const std::string score = options.programDir + "fortuinv.sco";
    Leftovers scoreTemps = LeaveTempsOfADeadWriter(score, victim);
    {
        DoorProcess door(options);
        ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
        door.Signal(SIGSEGV);
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 216);
        EXPECT_TRUE(door.SysopTerminalRestored());
    }
    EXPECT_EQ(bbsfiles::ReadTextFile(victim), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat(exitInfo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, static_cast<off_t>(ExitInfoImage::kSize));
    EXPECT_FALSE(Exists(dropTemps.deadFile));
    EXPECT_FALSE(Exists(dropTemps.deadLink));
    EXPECT_TRUE(Exists(running.path)) << "a running node's file was removed";
    EXPECT_TRUE(Exists(exitInfo + ".tavo-new"));  // not the door's: left alone

    {
        DoorProcess door(options);
        ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
        door.TypeCaller("4");
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);
    }
    EXPECT_EQ(bbsfiles::ReadTextFile(victim), "precious");
    EXPECT_FALSE(Exists(scoreTemps.deadFile));
    EXPECT_FALSE(Exists(scoreTemps.deadLink));
    // Nothing of the door's own is left beside the files.
    for (const std::string& dir : {node.nodeDir, options.programDir}) {
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            bool temp = name.starts_with(".EXITINFO.BBS.") || name.starts_with(".fortuinv.sco.");
            EXPECT_TRUE(!temp || e.path().string() == running.path) << name;
        }
    }
    ::unlink(running.path.c_str());
}

}  // namespace
