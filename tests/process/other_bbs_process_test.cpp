// The door under the BBSes of today, as each starts it: a DOOR32.SYS or DOOR.SYS
// written here as that BBS writes it, the caller on the link the file (or the
// command line) names, one card played and the game stopped; then the files the
// BBS reads back, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "game/prize_cards.h"
#include "game/score_file.h"
#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"
#include "support/vt_screen.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

// The 52 lines of a GAP DOOR.SYS; `lines` changes some of them (1-based).
std::vector<std::string> DoorSysLines(std::size_t count = 52) {
    std::vector<std::string> l = bbsfiles::DoorSysHead();
    l.insert(l.end(), {"Y", "1,2,3", "7", "12-31-26", "42", "X", "0", "0", "1000", "9999"});
    while (l.size() < 52) l.push_back(std::to_string(l.size() + 1));
    l[35] = "Pietje";  // 36 alias
    l[41] = "100";     // 42 time credits
    l.resize(count);
    return l;
}

std::string Joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % ends.size()];
    return text;
}

// What the game paid out on the card: the caller's score in the top ten (a card
// that paid nothing may leave no entry).
int PrizeWon(const doorproc::DoorOptions& options, const std::string& name) {
    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(options.programDir + "fortuinv.sco");
    ScoreRecord top = bbsfiles::ImageFromBytes<ScoreRecord>(bytes);
    for (int place = 1; place <= kPlaces; ++place) {
        if (ScoreName(top, place) == name) return ScoreValue(top, place);
    }
    return 0;
}

bool IsAPrize(int prize) {
    for (int i = 0; i < kDrawnCards; ++i) {
        if (PrizeCardTable[i].prize == prize) return true;
    }
    return false;
}

struct BbsCase {
    const char* name;
    const char* fileName;
    std::string dropFile;
    CallerLink link;
    int socketFd = 3;
    std::vector<std::string> args;  // "{dir}" becomes the node directory
    std::vector<std::pair<std::string, std::string>> env;
    std::string callerName;
    int minutes;               // what the file gives the caller: the game shows them, less 5 a card
    bool telnetNoise = false;  // the caller's terminal negotiates options as it types
    // The files the BBS reads back after a card with net minutes `net`: name and
    // bytes ("" for a file that must not be there).
    std::function<std::vector<std::pair<std::string, std::string>>(int net)> expected;
    bool linkInFile = true;  // else TAVO_COM1 names the link, as for a DOOR.SYS
};

void PrintTo(const BbsCase& c, std::ostream* os) {
    *os << c.name;
}

std::string ModUser(int net) {
    std::string text = "0\r\n";
    for (int i = 2; i <= 8; ++i) text += "\r\n";
    return text + std::to_string(net) + "\r\n";
}

class BbsProcess : public ::testing::TestWithParam<BbsCase> {};

TEST_P(BbsProcess, TheCallerPlaysACardAndTheBbsGetsItsFilesBack) {
    const BbsCase& c = GetParam();
    bbsfiles::ScratchDir dir{"otherbbs"};
    bbsfiles::WriteTextFile(dir.File(c.fileName), c.dropFile);
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = c.link;
    options.linkFromDropFile = c.linkInFile;
    options.socketFd = c.socketFd;
    options.sysopTerminal = true;
    options.env = c.env;
    for (std::string arg : c.args) {
        if (std::size_t at = arg.find("{dir}"); at != std::string::npos)
            arg.replace(at, 5, dir.path);
        options.args.push_back(arg);
    }

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.MarkCaller();
    door.TypeCaller(c.telnetNoise ? std::string("\xFF\xFB\x1F"
                                                "1",
                                                4)
                                  : std::string("1"));
    door.Pump(3500);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());

    int prize = PrizeWon(options, c.callerName);
    EXPECT_TRUE(IsAPrize(prize)) << prize;
    // The card's screen ends with the minutes left, here on the sysop's side (the
    // Mystic caller's is AVATAR).
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    const std::string label = "U heeft nog ";
    std::string text = screen.Text();
    std::size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(std::atoi(text.c_str() + at + label.size()), c.minutes - 5 + prize) << text;
    for (const auto& [name, bytes] : c.expected(prize - 5)) {
        SCOPED_TRACE(name);
        if (bytes.empty()) {
            EXPECT_FALSE(bbsfiles::FileExistsAt(dir.File(name)));
        } else {
            EXPECT_EQ(bbsfiles::ReadTextFile(dir.File(name)), bytes);
        }
    }
}

const std::string kSynchronet = bbsfiles::JoinLines(
    {"0", "-1", "38400", "Synchronet 3.20a", "7", "Jan Jansen", "jj", "50", "45", "1", "2"}, "\n");
const std::string kWwiv = bbsfiles::JoinLines(
    {"2", "5", "38400", "WWIV 5.9", "3", "Klaas Vaak", "kv", "20", "2700", "1", "1"}, "\n");
// ENiGMA½ writes comm type 2 with handle -1 in both its modes, and the board's
// name on line 4.
const std::string kEnigma = bbsfiles::JoinLines(
    {"2", "-1", "115200", "Fortuin BBS", "1", "Marie Jansen", "Marie", "30", "40", "1", "3"},
    "\r\n");
const std::string kMystic = bbsfiles::JoinLines(
    {"2", "4", "115200", "Mystic BBS 1.12", "9", "Henk de Vries", "hdv", "20", "40", "2", "1"},
    "\r\n");

// A 52-line DOOR.SYS in CR LF but for one LF line, as a file edited by hand may be.
const std::vector<std::string> kDoorSys52 = DoorSysLines();
const std::vector<std::string> kEnds52 = {"\r\n", "\r\n", "\r\n", "\n"};
const std::vector<std::string> kDoorSys31 = DoorSysLines(31);

std::string DoorSysAfter(std::vector<std::string> lines, const std::vector<std::string>& ends,
                         int net) {
    int minutes = 30 + net;
    lines[17] = std::to_string(minutes * 60);
    lines[18] = std::to_string(minutes);
    if (lines.size() >= 52) lines[41] = std::to_string(100 + net < 0 ? 0 : 100 + net);
    return Joined(lines, ends);
}

INSTANTIATE_TEST_SUITE_P(
    Door, BbsProcess,
    ::testing::Values(
        // Synchronet's stdio door: comm type 0 with a speed, LF line ends, lower-case name.
        BbsCase{"SynchronetOnStandardStreams",
                "door32.sys",
                kSynchronet,
                CallerLink::Stdio,
                3,
                {},
                {},
                "jj",
                45,
                false,
                [](int net) {
                    return std::vector<std::pair<std::string, std::string>>{
                        {"door32.sys", kSynchronet}, {"MODUSER.DAT", net == 0 ? "" : ModUser(net)}};
                }},
        // WWIV: the raw telnet socket at descriptor 5, the time in seconds.
        BbsCase{"WwivOnItsTelnetSocket",
                "DOOR32.SYS",
                kWwiv,
                CallerLink::Telnet,
                5,
                {},
                {},
                "kv",
                45,
                true,
                [](int) {
                    return std::vector<std::pair<std::string, std::string>>{{"DOOR32.SYS", kWwiv},
                                                                            {"MODUSER.DAT", ""}};
                }},
        // ENiGMA½'s io: socket: the door connects back to the port on its command line.
        BbsCase{"EnigmaConnectingBack",
                "DOOR32.SYS",
                kEnigma,
                CallerLink::ConnectBack,
                3,
                {"{dir}DOOR32.SYS"},
                {},
                "Marie",
                40,
                false,
                [](int) {
                    return std::vector<std::pair<std::string, std::string>>{{"DOOR32.SYS", kEnigma},
                                                                            {"MODUSER.DAT", ""}};
                }},
        // ENiGMA½'s io: stdio as the README configures it: --link stdio, whatever
        // comm type the file names.
        BbsCase{"EnigmaOnStandardStreams",
                "door32.sys",
                kEnigma,
                CallerLink::Stdio,
                3,
                {"--link", "stdio", "{dir}door32.sys"},
                {},
                "Marie",
                40,
                false,
                [](int) {
                    return std::vector<std::pair<std::string, std::string>>{{"door32.sys", kEnigma},
                                                                            {"MODUSER.DAT", ""}};
                }},
        BbsCase{
            "MysticOnItsTelnetSocket",
            "DOOR32.SYS",
            kMystic,
            CallerLink::Telnet,
            4,
            {},
            {},
            "hdv",
            40,
            true,
            [](int) {
                return std::vector<std::pair<std::string, std::string>>{{"DOOR32.SYS", kMystic}};
            }},
        // DOOR.SYS names COM1, whose link TAVO_COM1 gives; the directory on the command line.
        BbsCase{"DoorSys52Lines",
                "DOOR.SYS",
                Joined(kDoorSys52, kEnds52),
                CallerLink::Socket,
                3,
                {"{dir}"},
                {},
                "Pietje",
                30,
                false,
                [](int net) {
                    return std::vector<std::pair<std::string, std::string>>{
                        {"DOOR.SYS", DoorSysAfter(kDoorSys52, kEnds52, net)}};
                },
                false},
        BbsCase{"DoorSys31Lines",
                "door.sys",
                Joined(kDoorSys31, {"\n"}),
                CallerLink::Pty,
                3,
                {},
                {},
                "Piet Pietersen",
                30,
                false,
                [](int net) {
                    return std::vector<std::pair<std::string, std::string>>{
                        {"door.sys", DoorSysAfter(kDoorSys31, {"\n"}, net)}};
                },
                false}),
    [](const ::testing::TestParamInfo<BbsCase>& info) { return std::string(info.param.name); });

// A DOOR32.SYS the door cannot work with: one line on the sysop's screen, still
// there after the end, on standard error and in the log; exit code 1, so that the
// BBS sees the door failed, and never a call that seemed to start and lost its
// carrier.
struct HaltCase {
    const char* name;
    std::string dropFile;           // DOOR32.SYS in the node directory
    std::vector<std::string> args;  // "{dir}" becomes the node directory
    std::string message;            // "{dir}" as in args
};
void PrintTo(const HaltCase& c, std::ostream* os) {
    *os << c.name;
}

std::string WithDir(std::string text, const std::string& dir) {
    if (std::size_t at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir);
    return text;
}

class BbsHalt : public ::testing::TestWithParam<HaltCase> {};

TEST_P(BbsHalt, IsOneLineForTheSysopAndTheLogAndExitCodeOne) {
    const HaltCase& c = GetParam();
    bbsfiles::ScratchDir dir{"bbshalt"};
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), c.dropFile);
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.env.emplace_back("LC_ALL", "C.UTF-8");
    for (const std::string& arg : c.args) options.args.push_back(WithDir(arg, dir.path));

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 1);
    EXPECT_TRUE(door.SysopTerminalRestored());
    const std::string logged = bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG");
    EXPECT_EQ(CountOf(logged, " " + WithDir(c.message, dir.path) + "\r\n"), 1u) << logged;
    const std::string line = " \xE2\x96\xA0 " + WithDir(c.message, dir.path);
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    std::string shown;
    for (int row = 1; row <= 25; ++row) shown += screen.Row(row);
    EXPECT_NE(shown.find(line), std::string::npos) << screen.Text();
    EXPECT_NE(door.stdOutput.find(line + "\n"), std::string::npos) << door.stdOutput;
    for (const std::string& text : {door.localOutput, door.stdOutput,
                                    bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG")})
        EXPECT_EQ(text.find("Carrier lost."), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Door, BbsHalt,
    ::testing::Values(
        HaltCase{"DescriptorNotOpen",
                 bbsfiles::JoinLines(
                     {"2", "987", "38400", "Mystic", "1", "Jan", "", "10", "30", "1", "1"}, "\r\n"),
                 {},
                 "DOOR32.SYS: descriptor 987 is not open, halting !"},
        // Standard input is /dev/null here: open, but no link to a caller.
        HaltCase{
            "DescriptorNeitherSocketNorTerminal",
            bbsfiles::JoinLines({"2", "0", "38400", "WWIV", "1", "Jan", "", "10", "1800", "1", "1"},
                                "\n"),
            {},
            "DOOR32.SYS: descriptor 0 is neither a socket nor a terminal, halting !"},
        HaltCase{
            "NoDescriptor",
            bbsfiles::JoinLines({"2", "", "38400", "Mystic", "1", "Jan", "", "10", "30", "1", "1"},
                                "\n"),
            {},
            "DOOR32.SYS: line 2 (-1) is no descriptor (see --link), halting !"},
        HaltCase{"TenMegabytes",
                 std::string(10 << 20, '2'),
                 {},
                 "DOOR32.SYS is over 64 KB: {dir}DOOR32.SYS, halting !"},
        HaltCase{"PathNamesNothing",
                 "",
                 {"{dir}node7/"},
                 "No DOOR32.SYS or DOOR.SYS at {dir}node7/, halting !"},
        // The program's directory: there, but with neither file in it.
        HaltCase{"PathIsADirectoryWithoutEither",
                 "",
                 {"{dir}prog"},
                 "No DOOR32.SYS or DOOR.SYS at {dir}prog, halting !"}),
    [](const ::testing::TestParamInfo<HaltCase>& info) { return std::string(info.param.name); });

// RemoteAccess is asked first: with its files there, DOOR32.SYS and DOOR.SYS
// beside them (and one named on the command line) are neither read nor written.
TEST(BbsDetection, RemoteAccessComesFirst) {
    ScratchNode node({"--remote", "--name", "Piet Puk"});
    ASSERT_TRUE(node.ok);
    const std::string door32 = bbsfiles::JoinLines(
        {"0", "-1", "38400", "Synchronet 3.20a", "7", "Jan Jansen", "jj", "50", "45", "1", "2"},
        "\n");
    const std::string doorSys = Joined(kDoorSys52, kEnds52);
    bbsfiles::WriteTextFile(node.File("DOOR32.SYS"), door32);
    bbsfiles::WriteTextFile(node.File("DOOR.SYS"), doorSys);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    options.args = {node.File("DOOR32.SYS")};
    options.env.emplace_back("SBBSNODE", node.dir);

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    EXPECT_TRUE(door.WaitForLocal("Piet Puk"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("DOOR32.SYS")), door32);
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("DOOR.SYS")), doorSys);
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("MODUSER.DAT")));
}

// A local call that nobody can play (no sysop's terminal, no watch socket) ends
// at once, and the BBS gets its drop file back as it wrote it: not one line
// rewritten, not even the seconds left in the minutes the door counts in.
TEST(BbsLocalCallWithoutSysop, LeavesTheDropFileAsWritten) {
    bbsfiles::ScratchDir dir{"bbsnosysop"};
    std::vector<std::string> lines = DoorSysLines();
    lines[0] = "COM0:";  // a local call
    lines[1] = "0";
    lines[4] = "0";
    lines[17] = "1799";  // seconds left, no whole number of minutes
    lines[18] = "29";
    const std::string doorSys = Joined(lines, kEnds52);
    bbsfiles::WriteTextFile(dir.File("DOOR.SYS"), doorSys);
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.sysopTerminal = false;
    options.env.emplace_back("TAVO_WATCH", "off");

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(door.stdOutput.find("a local call needs the sysop's terminal"), std::string::npos)
        << door.stdOutput;
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("DOOR.SYS")), doorSys);
}

// A node directory deeper than a counted string holds (255 characters): the
// door still finds the DOOR32.SYS in it.
TEST(BbsDetection, FindsTheDropFileInADeepStartDirectory) {
    bbsfiles::ScratchDir dir{"bbsdeep"};
    const std::string deep =
        dir.Subdir(std::string(120, 'n') + "/" + std::string(120, 'o') + "/node1");
    ASSERT_GT(deep.size(), 255u);
    bbsfiles::WriteTextFile(
        deep + "DOOR32.SYS",
        bbsfiles::JoinLines({"0", "-1", "0", "SomeBBS 1.0", "1", "Jan", "", "10", "30", "1", "1"},
                            "\r\n"));
    doorproc::DoorOptions options;
    options.startDir = deep;
    options.programDir = dir.path + "prog/";
    options.sysopTerminal = false;
    options.env.emplace_back("TAVO_WATCH", "off");

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    // The local call of the file, not "No BBS system detected".
    EXPECT_NE(door.stdOutput.find("a local call needs the sysop's terminal"), std::string::npos)
        << door.stdOutput;
}

// A BBS that runs its stdio doors on a pseudo-terminal: the door first takes that
// terminal for the sysop's, and gives it up once DOOR32.SYS says the caller is
// there. The caller plays on it, and the sysop watches through the watch socket
// a headless door opens.
TEST(BbsStdioOnAPseudoTerminal, TheCallerPlaysAndTheSysopCanWatch) {
    bbsfiles::ScratchDir dir{"bbspty"};
    const std::string door32 = bbsfiles::JoinLines(
        {"0", "-1", "38400", "Synchronet 3.20a", "7", "Jan Jansen", "jj", "50", "45", "1", "2"},
        "\n");
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), door32);
    doorproc::DoorOptions options;
    options.startDir = dir.path;
    options.programDir = dir.path + "prog/";
    options.link = CallerLink::StdioPty;
    options.linkFromDropFile = true;

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    struct stat st {};
    EXPECT_EQ(::lstat(dir.File("fortuinv.watch").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_FALSE(bbsfiles::FileExistsAt(dir.File("fortuinv.watch")));
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("DOOR32.SYS")), door32);
}

}  // namespace
