// Who the caller is under the BBSes of today, as the door is started by them:
// the name the sysop's status line and the shared top ten show, the first line
// of the status line, and which drop file is read when a node directory holds
// both kinds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/vt_screen.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;

// DOOR32.SYS as Synchronet writes it: the real name on line 6, the alias on line 7.
std::vector<std::string> SynchronetDoor32(const std::string& realName, const std::string& alias) {
    return {"2", "3", "38400", "Synchronet 3.22a", "7", realName, alias, "50", "45", "1", "2"};
}

// A 52-line GAP DOOR.SYS: the real name on line 10, the location on 11, the alias on 36.
std::vector<std::string> DoorSys(const std::string& realName, const std::string& alias) {
    std::vector<std::string> l = {"COM1:", "38400", "8", "1",      "38400",    "Y",
                                  "Y",     "Y",     "Y", realName, "Amsterdam"};
    while (l.size() < 52) l.push_back("0");
    l[14] = "50";  // 15 security
    l[17] = "1800";
    l[18] = "30";  // 19 minutes left
    l[19] = "GR";
    l[20] = "24";
    l[35] = alias;
    l[41] = "100";
    return l;
}

struct Started {
    std::string statusLine;  // row 24 of the sysop's screen, as it stands at the menu
    std::string scores;      // fortuinv.sco after one card and the stop
    std::string log;         // TAVO.LOG
    int exitCode = -1;
};

// The door started on the node directory, with the caller on the socket at
// descriptor 3 (the DOOR32.SYS handle, or TAVO_COM1=fd:3 for DOOR.SYS's COM1:)
// and the sysop on a terminal of his own; one card, then stop.
Started PlayOneCard(const bbsfiles::ScratchDir& dir, std::vector<std::string> args,
                    bool linkInFile) {
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = CallerLink::Socket;
    options.linkFromDropFile = linkInFile;
    options.sysopTerminal = true;
    options.args = std::move(args);
    Started s;
    DoorProcess door(options);
    if (!door.WaitForCaller("4. Stoppen")) {
        ADD_FAILURE() << "no menu for the caller; the door said: " << door.stdOutput;
        return s;
    }
    door.WaitForLocal("[F9]=Help");
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    s.statusLine = screen.Row(24);
    door.TypeCaller("1");
    door.Pump(3500);
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
    s.exitCode = door.exitCode;
    s.scores = bbsfiles::ReadTextFile(options.programDir + "fortuinv.sco");
    s.log = bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG");
    return s;
}

struct NameCase {
    const char* name;
    const char* fileName;
    std::string dropFile;
    std::vector<std::string> args;
    bool linkInFile;
    std::string shown;   // how the status line begins
    std::string hidden;  // a name that must appear neither there nor in the top ten
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class BbsCallerName : public ::testing::TestWithParam<NameCase> {};

// BBS callers know each other by alias: the alias goes onto the sysop's screen
// and into the top ten every node shares, the real name only where there is no
// alias, or when the sysop asks for it with --real-names.
TEST_P(BbsCallerName, IsTheAliasUnlessTheSysopAsksForRealNames) {
    const NameCase& c = GetParam();
    bbsfiles::ScratchDir dir{"bbsname"};
    bbsfiles::WriteTextFile(dir.File(c.fileName), c.dropFile);
    Started s = PlayOneCard(dir, c.args, c.linkInFile);
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_TRUE(s.statusLine.starts_with(c.shown)) << s.statusLine;
    EXPECT_EQ(s.statusLine.find(c.hidden), std::string::npos) << s.statusLine;
    EXPECT_EQ(s.scores.find(c.hidden), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Door, BbsCallerName,
    ::testing::Values(NameCase{"SynchronetAlias",
                               "DOOR32.SYS",
                               bbsfiles::JoinLines(SynchronetDoor32("Jan Jansen", "jj")),
                               {},
                               true,
                               "jj at 38400 bps ",
                               "Jan Jansen"},
                      NameCase{"SynchronetRealNames",
                               "DOOR32.SYS",
                               bbsfiles::JoinLines(SynchronetDoor32("Jan Jansen", "jj")),
                               {"--real-names"},
                               true,
                               "Jan Jansen at 38400 bps ",
                               "jj "},
                      NameCase{"Door32WithoutAlias",
                               "DOOR32.SYS",
                               bbsfiles::JoinLines(SynchronetDoor32("Jan Jansen", "")),
                               {},
                               true,
                               "Jan Jansen at 38400 bps ",
                               "Caller"},
                      NameCase{"Door32RealNamesWithoutRealName",
                               "DOOR32.SYS",
                               bbsfiles::JoinLines(SynchronetDoor32("", "jj")),
                               {"--real-names"},
                               true,
                               "jj at 38400 bps ",
                               "Caller"},
                      NameCase{"DoorSysAlias",
                               "DOOR.SYS",
                               bbsfiles::JoinLines(DoorSys("Piet Pietersen", "Pietje")),
                               {},
                               false,
                               "Pietje of Amsterdam at 38400 bps ",
                               "Piet Pietersen"},
                      NameCase{"DoorSysRealNames",
                               "DOOR.SYS",
                               bbsfiles::JoinLines(DoorSys("Piet Pietersen", "Pietje")),
                               {"--real-names"},
                               false,
                               "Piet Pietersen of Amsterdam at 38400 bps ",
                               "Pietje"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// RemoteAccess's status line stays as it always was, " of " and all, even
// where the caller's record has no location.
TEST(BbsStatusLine, RemoteAccessKeepsOfWithAnEmptyLocation) {
    doorproc::ScratchNode node({"--remote", "--name", "Piet Puk"});
    ASSERT_TRUE(node.ok);
    bbsfiles::Bytes exitInfo = bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS"));
    ASSERT_GT(exitInfo.size(), 277u);
    exitInfo[277] = 0;  // userLocation, a counted string: now empty
    bbsfiles::WriteFileBytes(node.File("EXITINFO.BBS"), exitInfo);

    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    ASSERT_TRUE(door.WaitForLocal("[F9]=Help"));
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    EXPECT_TRUE(screen.Row(24).starts_with("Piet Puk of  at ")) << screen.Row(24);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
}

}  // namespace

// BBSes never delete the drop files of earlier doors: a node directory holding
// both kinds has the one written for this call, the one written last. The door
// reads that one, says in the log which it read, and leaves the other as it was.
TEST(BbsNewestDropFile, IsTheOneReadAndTheLogSaysSo) {
    using Clock = std::filesystem::file_time_type::clock;
    // A stale DOOR32.SYS of an earlier local call, another caller's.
    const std::string staleDoor32 = bbsfiles::JoinLines(
        {"0", "-1", "0", "Synchronet 3.22a", "3", "Oude Beller", "oud", "10", "5", "1", "2"});
    const std::string staleDoorSys = bbsfiles::JoinLines(DoorSys("Oude Beller", "oud"));
    struct Case {
        const char* name;
        std::string newer, newerText, older, olderText;
        bool linkInFile;  // the new file names the caller's socket itself
        std::string shown;
    };
    for (const Case& c :
         {Case{"DOOR.SYS newer", "DOOR.SYS",
               bbsfiles::JoinLines(DoorSys("Piet Pietersen", "Pietje")), "DOOR32.SYS", staleDoor32,
               false, "Pietje of Amsterdam at 38400 bps "},
          Case{"DOOR32.SYS newer", "door32.sys",
               bbsfiles::JoinLines(SynchronetDoor32("Jan Jansen", "jj")), "door.sys", staleDoorSys,
               true, "jj at 38400 bps "}}) {
        SCOPED_TRACE(c.name);
        bbsfiles::ScratchDir dir{"bbsnewest"};
        bbsfiles::WriteTextFile(dir.File(c.older), c.olderText);
        bbsfiles::WriteTextFile(dir.File(c.newer), c.newerText);
        std::filesystem::last_write_time(dir.File(c.older), Clock::now() - std::chrono::hours(3));
        Started s = PlayOneCard(dir, {}, c.linkInFile);
        EXPECT_EQ(s.exitCode, 0);
        EXPECT_TRUE(s.statusLine.starts_with(c.shown)) << s.statusLine;
        EXPECT_EQ(s.scores.find("oud"), std::string::npos);
        const std::string taken = c.newer == "DOOR.SYS" ? "DOOR.SYS" : "DOOR32.SYS";
        EXPECT_NE(s.log.find("DOOR32.SYS and DOOR.SYS both in " + dir.path + ": read " + taken +
                             ", the one written last."),
                  std::string::npos)
            << s.log;
        EXPECT_EQ(bbsfiles::ReadTextFile(dir.File(c.older)), c.olderText);
    }
}
