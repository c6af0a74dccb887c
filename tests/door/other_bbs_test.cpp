// The BBS types beyond RemoteAccess, read from DOOR32.SYS and DOOR.SYS files
// written here: what each line gives the session, what the door takes where a
// line is missing, empty, not a number, huge or cut by a NUL, and what goes back
// to the BBS at the end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door/bbs_types.h"
#include "door/command_line.h"
#include "door/drop_file_lines.h"
#include "door/drop_file_place.h"
#include "platform/link/link.h"
#include "records/session.h"
#include "support/bbs_files.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The variables the door looks at here; each case sets its own.
const char* const kVariables[] = {"TAVO_COM1", "TAVO_COM2", "SBBSNODE"};

// A socket pair whose door end stands for the descriptor a BBS passes on.
struct InheritedSocket {
    // The pair is connected, so the door end is an open descriptor that passes for a live caller.
    // SOCK_CLOEXEC keeps both ends out of a program that is started by exec.
    InheritedSocket() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
    // Both ends belong to this object, so a copy of it would close the same descriptors twice. It
    // has to outlive the call of Detect that looks at the descriptor.
    ~InheritedSocket() {
        for (int fd : fds) ::close(fd);
    }
    int fds[2] = {-1, -1};
};

// The search goes on behind the text just put in, so a replacement that holds the searched text is
// not replaced again. The searched text must not be empty: an empty one is found at each position
// and the loop would not end.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The door keeps its state in globals: the session, the command line, the links and the
// environment. This fixture puts them back before and after each test, and a test that detects
// more than once calls Forget itself between the rounds. Detect fills the session, Seen reads it,
// and writeBack goes through the table entry that Detect left in session.bbsIndex.
class OtherBbsTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // The drop files lie in the scratch directory and the program has a subdirectory of its
        // own, where the log is looked for later. The table of types is registered after this
        // reset, since Detect walks session.bbsTable.
        bbsfiles::ResetSession(dir.path, dir.path, dir.Subdir("prog"));
        session.bbsKind = BbsKind::Undetected;
        RegisterBbsTypes();
        Forget();
    }
    // The variables and links are process-wide and would reach the next test, so they are dropped
    // before the session is cleared.
    void TearDown() override {
        Forget();
        bbsfiles::ClearSession();
    }
    // Has to run after a drop file is rewritten and before the next Detect, so that nothing found
    // in an earlier round answers for the new file. It also empties the command line, so a test
    // sets commandLine.dropFilePath after this call, not before.
    void Forget() {
        ForgetDropFile();
        commandLine = CommandLine{};
        platform::SetCommandLineLink("");
        platform::SetDropFileLink(0, "");
        // Undoes what Detect sets. A case that uses another variable has to add it to kVariables,
        // or its value stays for the tests that follow.
        for (const char* name : kVariables) ::unsetenv(name);
    }

    // The first BBS type that takes the files in the directory, by name; "" for none.
    std::string Detect(const Env& env = {}) {
        // The 1 overwrites a value that is already there. The variables stay set after the return,
        // so writeBack still sees them; Forget removes them.
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        // Entry 0 is not tried. The order of the table decides when more than one type would take
        // the file, because the first detect() that returns true ends the search.
        for (std::size_t i = 1; i < session.bbsTable.size(); ++i) {
            // Set before detect() is called and left standing on a match, so that writeBack can
            // later be called on the same entry. Without a match it stays on the last entry tried
            // and bbsKind stays Undetected, so tests assert the type before they use the index.
            session.bbsIndex = static_cast<std::int16_t>(i);
            if (session.bbsTable[i].detect()) {
                session.bbsKind = BbsKind::OtherBbs;
                return session.bbsTable[i].name;
            }
        }
        return "";
    }

    // What the session holds of the caller, in one line.
    std::string Seen() const {
        // Ports count from 1 in the session, with 0 for a local call, and from 0 in the platform
        // layer: comPort 1 asks for the name of port 0. The "?" shows a port without a link name
        // in the compared text instead of failing here. AVATAR is asked before ANSI, so a session
        // with both flags reads as AVATAR.
        const ExitInfoImage& x = session.exitInfo;
        std::string link = session.comPort == 0
                               ? "local"
                               : platform::LinkNameForPort(session.comPort - 1u).value_or("?");
        return link + " baud " + std::to_string(Get(x, exitinfo::baudRate)) + " | " +
               Get(x, exitinfo::userName) + " | " + Get(x, exitinfo::userLocation) + " | sec " +
               std::to_string(Get(x, exitinfo::userSecurity)) + " | " +
               std::to_string(Get(x, exitinfo::timeLimit)) + " min, " +
               std::to_string(Get(x, exitinfo::userElapsed)) + " used | " +
               (session.avatarEnabled ? "AVATAR"
                : session.ansiEnabled ? "ANSI"
                                      : "plain") +
               " | " + std::to_string(Get(x, exitinfo::userScreenLength)) + " lines | node " +
               std::to_string(session.nodeNumber);
    }

    // The paths it gives end in a slash, which is why tests append file names to them directly.
    bbsfiles::ScratchDir dir{"otherbbs"};
};

// ---- DOOR32.SYS ------------------------------------------------------------

const std::vector<std::string> kDoor32 = {
    "2", "{fd}", "38400", "Mystic BBS 1.12", "9", "Henk de Vries", "hdv", "20", "40", "1", "2"};

// One DOOR32.SYS made from kDoor32 by a few changed lines, and what must come of it. The name
// becomes part of the test name, so it has to be unique and made of letters and digits. A seen
// text that begins with kHalts turns the case into one where the door must exit; its type is then
// not compared.
struct Door32Case {
    const char* name;
    // These are set after the file is brought to its length, so a line number must lie between 1
    // and keep.
    std::vector<std::pair<std::size_t, std::string>> lines;  // line (from 1) and its text
    std::size_t keep = 11;                                   // the lines the file has
    Env env;
    std::string type;
    std::string seen;  // "{fd}" is the descriptor the file names
};
// GoogleTest finds this by the type of the argument and prints the name; without it a failing case
// would be shown as raw bytes.
void PrintTo(const Door32Case& c, std::ostream* os) {
    *os << c.name;
}

class Door32Lines : public OtherBbsTest, public ::testing::WithParamInterface<Door32Case> {};

// A case whose file is no drop file of its kind: the door halts with this line.
const std::string kHalts = "halts: ";

// Writes the case's file, runs the detection on it and compares the whole session in one string,
// so a change that leaks from one field into another shows too. The socket is made anew for each
// case, and its number is put in wherever the case says {fd}: in the file, in the variables and in
// the expected text.
TEST_P(Door32Lines, GiveTheSessionWhatTheyHoldAndDefaultsElse) {
    const Door32Case& c = GetParam();
    InheritedSocket socket;
    const std::string fd = std::to_string(socket.fds[0]);
    std::vector<std::string> lines = kDoor32;
    // First the length, then the changed lines: the other way round, a line beyond the eleventh
    // would be written outside the vector.
    lines.resize(c.keep);
    for (const auto& [n, text] : c.lines) lines[n - 1] = text;
    std::string text;
    // An empty line still gets its line end, so "empty" and "missing" are different files. With
    // keep 0 nothing is added and the file has no bytes.
    for (const std::string& line : lines) text += Replaced(line, "{fd}", fd) + "\r\n";
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), text);
    // A copy, because the parameter is const and the descriptor's number is known only now.
    Env env = c.env;
    for (auto& [name, value] : env) value = Replaced(value, "{fd}", fd);

    if (c.seen.starts_with(kHalts)) {
        // The detection runs in a child process, since the door exits and would take the test
        // program with it. The last argument is a regular expression looked for in the child's
        // error output, so the dots around a quoted value, as in .telnet., match whatever
        // character stands there.
        EXPECT_EXIT(Detect(env), ::testing::ExitedWithCode(1), c.seen.substr(kHalts.size()));
        return;
    }
    // Detect has to come first, as Seen only reports what the detection put into the session.
    EXPECT_EQ(Detect(env), c.type);
    EXPECT_EQ(Seen(), Replaced(c.seen, "{fd}", fd));
}

const std::string kHenk = " | hdv |  | sec 20 | ";
// The unchanged file's result, also expected where a bad value falls back to what the file would
// have given. It is built from kHenk during static initialisation, so it must stay below it.
const std::string kAsWritten =
    "telnet:{fd} baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2";

// Minutes are held between 1 and 32767, and text that is no number gives 60. WWIV's 2700 seconds
// become 45 minutes, 59 seconds are raised to 1, and 9999999999 ends at 32767. Security 4294967296
// would be 0 in 32 bits, but must give 65535. The name is cut to 35 characters. A string with a
// NUL is given its length, or it would end there; "4\0" and "5" are separate literals because \05
// would be read as one octal character.
INSTANTIATE_TEST_SUITE_P(
    Door, Door32Lines,
    ::testing::Values(
        Door32Case{"AsMysticWritesIt", {}, 11, {}, "Mystic", kAsWritten},
        Door32Case{
            "ExtraLinesAfterEleven", {{12, "Extra"}, {13, "1"}}, 13, {}, "Mystic", kAsWritten},
        Door32Case{
            "EmptyFile", {}, 0, {}, "DOOR32.SYS", kHalts + "is no DOOR32.SYS: line 1 is missing"},
        Door32Case{"OnlyTheLinkLines",
                   {},
                   3,
                   {},
                   "DOOR32.SYS",
                   "telnet:{fd} baud 38400 | Caller |  | sec 10 | 60 min, 0 used | ANSI | 24 lines "
                   "| node 1"},
        Door32Case{"CutAfterTheAlias",
                   {},
                   7,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | hdv |  | sec 10 | 60 min, 0 used | ANSI | "
                   "24 lines | node 1"},
        // Line 9, the minutes left: absurd values are held, what is no number is the default.
        Door32Case{"NoMinutesLeft",
                   {{9, "0"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "1 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"NegativeMinutes",
                   {{9, "-7"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "1 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{
            "HugeMinutes",
            {{9, "99999999999999999999999"}},
            11,
            {},
            "Mystic",
            "telnet:{fd} baud 38400" + kHenk + "32767 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"EmptyMinutes",
                   {{9, ""}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "60 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"MinutesNotANumber",
                   {{9, "lots"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "60 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"MinutesCutByANul",
                   {{9, std::string("4\0"
                                    "5",
                                    3)}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "4 min, 0 used | ANSI | 24 lines | node 2"},
        // WWIV writes seconds.
        Door32Case{"WwivSeconds",
                   {{4, "WWIV 5.9"}, {9, "2700"}},
                   11,
                   {},
                   "WWIV",
                   "telnet:{fd} baud 38400" + kHenk + "45 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"WwivUnderAMinute",
                   {{4, "wwiv"}, {9, "59"}},
                   11,
                   {},
                   "WWIV",
                   "telnet:{fd} baud 38400" + kHenk + "1 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{
            "WwivHugeSeconds",
            {{4, "WWIV 5.9"}, {9, "9999999999"}},
            11,
            {},
            "WWIV",
            "telnet:{fd} baud 38400" + kHenk + "32767 min, 0 used | ANSI | 24 lines | node 2"},
        // The names: the real name only where there is no alias.
        Door32Case{"NoRealName", {{6, ""}}, 11, {}, "Mystic", kAsWritten},
        Door32Case{"NoAlias",
                   {{7, ""}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | Henk de Vries |  | sec 20 | 40 min, 0 used | ANSI | "
                   "24 lines | node 2"},
        Door32Case{"BlankAlias",
                   {{7, "   "}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | Henk de Vries |  | sec 20 | 40 min, 0 used | ANSI | "
                   "24 lines | node 2"},
        Door32Case{"NoNameAtAll",
                   {{6, " "}, {7, ""}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | Caller |  | sec 20 | 40 min, 0 used | ANSI | 24 lines "
                   "| node 2"},
        Door32Case{"NameCutByANul",
                   {{7, std::string("Henk\0 de Vries", 14)}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | Henk |  | sec 20 | 40 min, 0 used | ANSI | 24 lines | "
                   "node 2"},
        Door32Case{"HugeName",
                   {{7, std::string(5000, 'x')}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | " + std::string(35, 'x') +
                       " |  | sec 20 | 40 min, 0 used | ANSI | 24 lines | node 2"},
        // Security, node, emulation.
        Door32Case{"HugeSecurity",
                   {{8, "4294967296"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | hdv |  | sec 65535 | 40 min, 0 used | ANSI "
                   "| 24 lines | node 2"},
        Door32Case{"SecurityNotANumber",
                   {{8, "sysop"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400 | hdv |  | sec 10 | 40 min, 0 used | ANSI | "
                   "24 lines | node 2"},
        Door32Case{"NodeZero",
                   {{11, "0"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 1"},
        Door32Case{
            "HugeNode",
            {{11, "70000"}},
            11,
            {},
            "Mystic",
            "telnet:{fd} baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 255"},
        Door32Case{"Ascii",
                   {{10, "0"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 38400" + kHenk + "40 min, 0 used | plain | 24 lines | node 2"},
        Door32Case{
            "Avatar",
            {{10, "2"}},
            11,
            {},
            "Mystic",
            "telnet:{fd} baud 38400" + kHenk + "40 min, 0 used | AVATAR | 24 lines | node 2"},
        Door32Case{"RipIsAnsi", {{10, "3"}}, 11, {}, "Mystic", kAsWritten},
        Door32Case{"MaxGraphicsIsAnsi", {{10, "4"}}, 11, {}, "Mystic", kAsWritten},
        Door32Case{"EmulationNotANumber", {{10, "vt100"}}, 11, {}, "Mystic", kAsWritten},
        // Baud: 65535 at most; a socket caller is remote whatever the file says.
        Door32Case{"HugeBaud",
                   {{3, "115200"}},
                   11,
                   {},
                   "Mystic",
                   "telnet:{fd} baud 65535" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"SocketWithoutBaud", {{3, "0"}}, 11, {}, "Mystic", kAsWritten},
        // Comm type: 0 with a speed is the standard streams, without one a local call.
        Door32Case{"StandardStreams",
                   {{1, "0"}, {2, "-1"}},
                   11,
                   {},
                   "Mystic",
                   "stdio baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"LocalCall",
                   {{1, "0"}, {2, "-1"}, {3, "0"}},
                   11,
                   {},
                   "Mystic",
                   "local baud 0" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"CommTypeNotANumber",
                   {{1, "telnet"}, {3, ""}},
                   11,
                   {},
                   "Mystic",
                   kHalts + "is no DOOR32.SYS: line 1 .telnet. is not 0, 1 or 2"},
        Door32Case{"SerialIsTheDefaultDevice",
                   {{1, "1"}, {2, "1234"}},
                   11,
                   {},
                   "Mystic",
                   "/dev/ttyS0 baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"SerialOfTavoCom1",
                   {{1, "1"}, {2, "1234"}},
                   11,
                   {{"TAVO_COM1", "/dev/ttyUSB0"}},
                   "Mystic",
                   "/dev/ttyUSB0 baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        // Which BBS: by its id, or Synchronet's variable. Synchronet's socket is de-telnetted.
        Door32Case{"Synchronet",
                   {{4, "Synchronet 3.20a"}},
                   11,
                   {},
                   "Synchronet",
                   "fd:{fd} baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"SynchronetByItsVariable",
                   {{4, ""}},
                   11,
                   {{"SBBSNODE", "/sbbs/node1/"}},
                   "Synchronet",
                   "fd:{fd} baud 38400" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"TavoCom1OverridesTheChoice",
                   {{4, "Synchronet 3.20a"}},
                   11,
                   {{"TAVO_COM1", "telnet:{fd}"}},
                   "Synchronet",
                   kAsWritten},
        // ENiGMA½ writes the board's name on line 4: any DOOR32.SYS BBS.
        Door32Case{"Enigma",
                   {{3, "115200"}, {4, "Fortuin BBS"}},
                   11,
                   {},
                   "DOOR32.SYS",
                   "telnet:{fd} baud 65535" + kHenk + "40 min, 0 used | ANSI | 24 lines | node 2"},
        Door32Case{"AnyOtherBbs", {{4, "Magicka 0.15"}}, 11, {}, "DOOR32.SYS", kAsWritten},
        Door32Case{"IdWithControlBytes",
                   {{4, std::string("\x01\x1b[2J\0Synchronet", 15)}},
                   11,
                   {},
                   "DOOR32.SYS",
                   kAsWritten}),
    [](const ::testing::TestParamInfo<Door32Case>& info) { return std::string(info.param.name); });

// ---- DOOR.SYS --------------------------------------------------------------

std::vector<std::string> DoorSysBase() {
    // A complete file of 52 lines. The lines that the head does not give hold their own number, so
    // the 40th would be "40": a value taken from the wrong line then shows up in the expected
    // text.
    std::vector<std::string> l = bbsfiles::DoorSysHead();
    while (l.size() < 52) l.push_back(std::to_string(l.size() + 1));
    l[35] = "Pietje";  // 36 alias
    l[41] = "100";     // 42 time credits
    return l;
}

// Like Door32Case, but without a type, as each of these files must be taken as "DOOR.SYS", and
// without variables or {fd}, as this format names no descriptor. Line numbers in lines must not
// exceed keep.
struct DoorSysCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> lines;
    std::size_t keep = 52;
    std::string seen;
};
// Prints the name instead of the bytes of the case when a test fails.
void PrintTo(const DoorSysCase& c, std::ostream* os) {
    *os << c.name;
}

class DoorSysLines : public OtherBbsTest, public ::testing::WithParamInterface<DoorSysCase> {};

// The same course as for DOOR32.SYS: length, changed lines, write, detect, compare. No socket is
// needed, since a caller on a port is expected on the standard streams.
TEST_P(DoorSysLines, GiveTheSessionWhatTheyHoldAndDefaultsElse) {
    const DoorSysCase& c = GetParam();
    std::vector<std::string> lines = DoorSysBase();
    // Has to come before the changed lines, which are written by index into the resized vector.
    lines.resize(c.keep);
    for (const auto& [n, text] : c.lines) lines[n - 1] = text;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    bbsfiles::WriteTextFile(dir.File("DOOR.SYS"), text);

    if (c.seen.starts_with(kHalts)) {
        // A child process again, because the door ends with exit code 1; the text behind kHalts is
        // matched as a regular expression against its error output.
        EXPECT_EXIT(Detect(), ::testing::ExitedWithCode(1), c.seen.substr(kHalts.size()));
        return;
    }
    EXPECT_EQ(Detect(), "DOOR.SYS");
    EXPECT_EQ(Seen(), c.seen);
}

const std::string kPiet = " | Pietje | Amsterdam | sec 50 | ";
// Used for the unchanged file and for values that must fall back: a screen length of 0 gives 24
// lines, and unknown graphics give ANSI. It uses kPiet and so must follow it.
const std::string kPietAsWritten =
    "stdio baud 38400" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 1";

INSTANTIATE_TEST_SUITE_P(
    Door, DoorSysLines,
    ::testing::Values(
        DoorSysCase{"FiftyTwoLines", {}, 52, kPietAsWritten},
        // 31 lines have no alias: the real name.
        DoorSysCase{"ThirtyOneLines",
                    {},
                    31,
                    "stdio baud 38400 | Piet Pietersen | Amsterdam | sec 50 | 30 min, 0 used "
                    "| ANSI | 24 lines | node 1"},
        DoorSysCase{"EmptyFile", {}, 0, kHalts + "is no DOOR.SYS: line 1 is missing"},
        DoorSysCase{"CutAfterTheName",
                    {},
                    10,
                    "stdio baud 38400 | Piet Pietersen |  | sec 10 | 60 min, 0 used | ANSI | "
                    "24 lines | node 1"},
        DoorSysCase{"LocalCall",
                    {{1, "COM0:"}},
                    52,
                    "local baud 0" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"SecondPort",
                    {{1, "COM2:"}},
                    52,
                    "stdio baud 38400" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"HugePort",
                    {{1, "COM99999999999999:"}},
                    52,
                    "local baud 0" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"NoPortLine", {{1, ""}}, 52, kHalts + "is no DOOR.SYS: line 1 .. is not COMn:"},
        DoorSysCase{"SpeedFromThePortSpeed",
                    {{2, "0"}, {5, "19200"}},
                    52,
                    "stdio baud 19200" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"HugeSpeed",
                    {{2, "999999999"}},
                    52,
                    "stdio baud 65535" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"NoSpeedOnAPort", {{2, "fast"}, {5, ""}}, 52, kPietAsWritten},
        DoorSysCase{"SecondsWhereNoMinutes",
                    {{19, ""}, {18, "600"}},
                    52,
                    "stdio baud 38400" + kPiet + "10 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"NoTimeAtAll",
                    {{18, "x"},
                     {19, std::string("\0"
                                      "30",
                                      3)}},
                    52,
                    "stdio baud 38400" + kPiet + "60 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"NoMinutesLeft",
                    {{19, "0"}},
                    52,
                    "stdio baud 38400" + kPiet + "1 min, 0 used | ANSI | 24 lines | node 1"},
        DoorSysCase{"NoGraphics",
                    {{20, "NG"}},
                    52,
                    "stdio baud 38400" + kPiet + "30 min, 0 used | plain | 24 lines | node 1"},
        DoorSysCase{"SevenBit",
                    {{20, "7e"}},
                    52,
                    "stdio baud 38400" + kPiet + "30 min, 0 used | plain | 24 lines | node 1"},
        DoorSysCase{"GraphicsUnknown", {{20, "RIP"}}, 52, kPietAsWritten},
        DoorSysCase{"ScreenLengthZero", {{21, "0"}}, 52, kPietAsWritten},
        DoorSysCase{"ScreenLengthHuge",
                    {{21, "100000"}},
                    52,
                    "stdio baud 38400" + kPiet + "30 min, 0 used | ANSI | 255 lines | node 1"},
        DoorSysCase{"ScreenLength50",
                    {{21, "50"}},
                    52,
                    "stdio baud 38400" + kPiet + "30 min, 0 used | ANSI | 50 lines | node 1"},
        DoorSysCase{"Node7",
                    {{4, "7"}},
                    52,
                    "stdio baud 38400" + kPiet + "30 min, 0 used | ANSI | 24 lines | node 7"},
        DoorSysCase{"NoAlias",
                    {{36, ""}},
                    52,
                    "stdio baud 38400 | Piet Pietersen | Amsterdam | sec 50 | 30 min, 0 used "
                    "| ANSI | 24 lines | node 1"},
        DoorSysCase{"AliasWhereNoName",
                    {{10, ""}},
                    52,
                    "stdio baud 38400 | Pietje | Amsterdam | sec 50 | 30 min, 0 used | ANSI | "
                    "24 lines | node 1"},
        DoorSysCase{"NoNameInThirtyOneLines",
                    {{10, ""}},
                    31,
                    "stdio baud 38400 | Caller | Amsterdam | sec 50 | 30 min, 0 used | ANSI | "
                    "24 lines | node 1"},
        DoorSysCase{"SecurityNotANumber",
                    {{15, "-"}},
                    52,
                    "stdio baud 38400 | Pietje | Amsterdam | sec 10 | 30 min, 0 used "
                    "| ANSI | 24 lines | "
                    "node 1"}),
    [](const ::testing::TestParamInfo<DoorSysCase>& info) { return std::string(info.param.name); });

// Every line of either file, missing, empty, not a number, huge or cut by a NUL:
// the door takes the file, holds every value in its bounds, and gives the file
// back whole.
TEST_F(OtherBbsTest, EveryLineGarbledStillGivesASoundSession) {
    // No value means that the file ends before the line, so everything behind it is missing as
    // well; an empty string leaves the later lines in place. "x-1" holds a number but does not
    // begin with one. The 30000 nines overflow integer types yet keep the file below the 64 KB at
    // which the door halts. The NUL string needs its length of 3, or the 9 would be lost.
    const std::vector<std::pair<std::string, std::optional<std::string>>> garbles = {
        {"missing", std::nullopt},
        {"empty", ""},
        {"not a number", "x-1"},
        {"huge", std::string(30000, '9')},
        {"NUL", std::string("7\0"
                            "9",
                            3)},
        {"negative", "-99999999999999999999"},
    };
    struct File {
        const char* name;
        std::vector<std::string> lines;
    };
    std::vector<std::string> door32 = kDoor32;
    door32[1] = "5";
    for (const File& f : {File{"DOOR32.SYS", door32}, File{"DOOR.SYS", DoorSysBase()}}) {
        // Line 1 says which file it is: one that is wrong ends the call (see the
        // process tests of files that are no drop file).
        for (std::size_t n = 2; n <= f.lines.size(); ++n) {
            for (const auto& [how, text] : garbles) {
                SCOPED_TRACE(std::string(f.name) + " line " + std::to_string(n) + " " + how);
                std::vector<std::string> lines = f.lines;
                if (text) {
                    lines[n - 1] = *text;
                } else {
                    lines.resize(n - 1);
                }
                std::string bytes;
                for (const std::string& line : lines) bytes += line + "\r\n";
                // Both names are removed, because the door chooses between two files by their
                // time, and one left from the earlier round could be taken instead.
                bbsfiles::RemoveFile(dir.File("DOOR32.SYS"));
                bbsfiles::RemoveFile(dir.File("DOOR.SYS"));
                bbsfiles::WriteTextFile(dir.File(f.name), bytes);
                // The file is new, but what the door remembers of the last one is not: without
                // this the round could test the previous file.
                Forget();
                // Starts each round from a fresh session, so that a default is really set by this
                // detection and not left by the one before. The kind and the table are set up
                // again in the same order as in SetUp.
                bbsfiles::ResetSession(dir.path, dir.path, dir.path + "prog/");
                session.bbsKind = BbsKind::Undetected;
                RegisterBbsTypes();
                // The descriptor is not looked at here: the file names none of the test's.
                ASSERT_NE(Detect({{"TAVO_COM1", "/dev/null"}}), "");
                const ExitInfoImage& x = session.exitInfo;
                // Only the bounds are checked, since the right value differs by line and by way of
                // garbling. The exact values are the matter of the parameterized tests.
                EXPECT_GE(Get(x, exitinfo::timeLimit), 1);
                EXPECT_LE(Get(x, exitinfo::timeLimit), 32767);
                EXPECT_FALSE(Get(x, exitinfo::userName).empty());
                EXPECT_GE(session.nodeNumber, 1);
                EXPECT_GE(Get(x, exitinfo::userScreenLength), 1);
                // Not 0, so that there are minutes to give back and writeBack has a reason to
                // touch the file.
                session.gameMinutesNet = -7;
                session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack();
                std::string back = bbsfiles::ReadTextFile(dir.File(f.name));
                // A DOOR32.SYS must come back byte for byte. A DOOR.SYS gets new time and credit
                // lines, so only its number of lines is compared: none may be lost, and none added
                // to a short file.
                if (std::string(f.name) == "DOOR32.SYS") {
                    EXPECT_EQ(back, bytes);
                } else {
                    EXPECT_EQ(SplitDropFileLines(back).lines.size(), lines.size());
                }
            }
        }
    }
}

// ---- Finding the file ------------------------------------------------------

// Both in one directory, in either case: the one written last, DOOR32.SYS when
// both were written at the same moment; on the command line as in the start
// directory.
TEST_F(OtherBbsTest, OfBothDropFilesTheOneWrittenLastIsTaken) {
    using std::chrono::seconds;
    // Taken once for the whole test, so that two equal ages give exactly the same file time; two
    // readings of the clock would differ and the tie would not be tested.
    const auto now = std::filesystem::file_time_type::clock::now();
    // The ages count back from now, so the smaller one is the newer file: 60 and 0 seconds make
    // DOOR.SYS the last written.
    struct Case {
        seconds door32Age, doorSysAge;
        bool onCommandLine;
        std::string type;
    };
    for (const Case& c : {Case{seconds(60), seconds(0), false, "DOOR.SYS"},
                          Case{seconds(0), seconds(60), false, "Mystic"},
                          Case{seconds(5), seconds(5), false, "Mystic"},
                          Case{seconds(3600), seconds(1), true, "DOOR.SYS"}}) {
        SCOPED_TRACE(c.type + (c.onCommandLine ? " given" : ""));
        // Both files describe a local call, so neither needs an open descriptor. The names are in
        // lower case to show that the door finds them that way too.
        bbsfiles::WriteTextFile(dir.File("door.sys"), "COM0:\r\n");
        bbsfiles::WriteTextFile(dir.File("door32.sys"), "0\n-1\n0\nMystic\n");
        // The times are set after both files are written, as writing would set them to the present
        // again.
        std::filesystem::last_write_time(dir.File("door32.sys"), now - c.door32Age);
        std::filesystem::last_write_time(dir.File("door.sys"), now - c.doorSysAge);
        Forget();
        // Must follow Forget, which empties the command line. The directory is the same one as the
        // start directory, so only the way it is given differs.
        if (c.onCommandLine) commandLine.dropFilePath = dir.path;
        EXPECT_EQ(Detect(), c.type);
        // The reason for the choice is checked too, so a right result by chance, such as a file
        // that was not seen at all, does not pass.
        EXPECT_NE(LocateDropFile().choice.find("the one written last"), std::string::npos);
    }
}

// Each place holds a file of a different type, so the name of the type tells which file was taken.
// The first case gives no path and must find the file in the start directory; the others must not
// fall back to it.
TEST_F(OtherBbsTest, ThePathOnTheCommandLineIsTheFileOrItsDirectory) {
    std::string elsewhere = dir.Subdir("node3");
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), "0\n-1\n0\nMystic\n");
    bbsfiles::WriteTextFile(elsewhere + "DOOR.SYS", "COM0:\r\n");
    bbsfiles::WriteTextFile(elsewhere + "drop.txt", "COM0:\r\n");
    bbsfiles::WriteTextFile(elsewhere + "d32.txt", "0\n-1\n0\nWWIV\n");
    // The directory works with and without its last slash, and door.sys finds DOOR.SYS whatever
    // its case. The names drop.txt and d32.txt tell nothing of the kind, so there the contents
    // decide: a COM line for one, a comm type for the other.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Mystic"},
        {elsewhere, "DOOR.SYS"},
        {elsewhere.substr(0, elsewhere.size() - 1), "DOOR.SYS"},
        {elsewhere + "door.sys", "DOOR.SYS"},
        {elsewhere + "drop.txt", "DOOR.SYS"},
        {elsewhere + "d32.txt", "WWIV"},
    };
    for (const auto& [path, type] : cases) {
        // Before the path is set, because it clears the command line, and so that the file of the
        // previous case is not used again.
        Forget();
        commandLine.dropFilePath = path;
        EXPECT_EQ(Detect(), type) << path;
    }
}

// Checks an empty directory first and then one with a drop file of another kind: both must give no
// type, and neither may end the door.
TEST_F(OtherBbsTest, NoDropFileIsNoBbs) {
    EXPECT_EQ(Detect(), "");
    bbsfiles::WriteTextFile(dir.File("DORINFO1.DEF"), "x\r\n");
    EXPECT_EQ(Detect(), "");
}

// What a drop file cannot be read as ends the door with one line; never a crash.
TEST_F(OtherBbsTest, DropFilesThatCannotBeTakenEndTheDoorWithALine) {
    struct Case {
        const char* name;
        std::string path;  // on the command line; "" for none
        std::string file;  // written as DOOR32.SYS in the start directory; "" for none
        std::string line;
    };
    const std::string closedFd = "987";  // far above what a test process has open
    // Each case names the exact line that the caller or sysop gets. The first file is 10 << 20 =
    // 10485760 bytes, far over the limit of 64 KB. A missing descriptor is reported as -1, while
    // the huge one is shown as it stands in the file, not as an overflowed number.
    const std::vector<Case> cases = {
        {"ten megabytes", "", std::string(10 << 20, '7'),
         "DOOR32.SYS is over 64 KB: " + dir.path + "DOOR32.SYS, halting !"},
        {"path names nothing", dir.path + "gone/DOOR32.SYS", "",
         "No DOOR32.SYS or DOOR.SYS at " + dir.path + "gone/DOOR32.SYS, halting !"},
        {"descriptor closed", "", "2\n" + closedFd + "\n38400\nMystic\n",
         "DOOR32.SYS: descriptor " + closedFd + " is not open, halting !"},
        {"no descriptor", "", "2\n\n38400\nMystic\n",
         "DOOR32.SYS: line 2 (-1) is no descriptor (see --link), halting !"},
        {"huge descriptor", "", "2\n99999999999\n38400\nMystic\n",
         "DOOR32.SYS: line 2 (99999999999) is no descriptor (see --link), halting !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the previous case would be found in the case that must have none, so it
        // is removed even when nothing new is written.
        bbsfiles::RemoveFile(dir.File("DOOR32.SYS"));
        if (!c.file.empty()) bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), c.file);
        Forget();
        commandLine.dropFilePath = c.path;
        // The door ends the process in these cases, so the detection runs in a child and the loop
        // goes on. If Detect came back, returned would be true, which the check below counts as a
        // failure even with the right output.
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] { Detect(); });
        EXPECT_TRUE(run.exited);
        EXPECT_FALSE(run.returned);
        EXPECT_EQ(run.exitCode, 1);  // the BBS sees the door failed
        EXPECT_NE(run.output.find(" \xFE "), std::string::npos) << run.output;
        // Looked for inside the output rather than compared with all of it, so other text around
        // the line does not matter.
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    }
}

// ---- What goes back --------------------------------------------------------

struct BackCase {
    const char* name;
    std::string file;  // DOOR.SYS as the BBS wrote it
    int timeLimit;     // the minutes left at the end
    int net;           // the minutes the game gave and took
    std::string back;  // DOOR.SYS as the door leaves it
};
// Gives the case's name in failure messages, since the two files would be unreadable there.
void PrintTo(const BackCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds both the file that goes in and the one expected back, so that only the lines named in set
// differ. The count is applied first, and each line number in set must lie within it.
std::vector<std::string> WithLines(std::size_t count,
                                   std::vector<std::pair<std::size_t, std::string>> set) {
    std::vector<std::string> l = DoorSysBase();
    l.resize(count);
    for (const auto& [n, text] : set) l[n - 1] = text;
    return l;
}

class DoorSysBack : public OtherBbsTest, public ::testing::WithParamInterface<BackCase> {};

// Detects from the given file, sets the end of the call by hand, writes back and compares every
// byte, line ends included. The last check ties MODUSER.DAT to Synchronet: a DOOR.SYS BBS must not
// get one.
TEST_P(DoorSysBack, IsTheFileWholeWithTheTimeAndTheCredits) {
    const BackCase& c = GetParam();
    bbsfiles::WriteTextFile(dir.File("DOOR.SYS"), c.file);
    // An assertion, not an expectation: without a match session.bbsIndex would name an entry that
    // did not take the file, and writeBack would be called on it.
    ASSERT_EQ(Detect(), "DOOR.SYS");
    // Only after Detect, which sets the limit from the file and would overwrite this value.
    Set(session.exitInfo, exitinfo::timeLimit, static_cast<std::uint16_t>(c.timeLimit));
    session.gameMinutesNet = c.net;
    session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack();
    EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("DOOR.SYS")), c.back);
    EXPECT_FALSE(bbsfiles::FileExistsAt(dir.File("MODUSER.DAT")));
}

INSTANTIATE_TEST_SUITE_P(
    Door, DoorSysBack,
    ::testing::Values(
        BackCase{"Won", bbsfiles::JoinLines(WithLines(52, {})), 75, 45,
                 bbsfiles::JoinLines(WithLines(52, {{18, "4500"}, {19, "75"}, {42, "145"}}))},
        BackCase{"LostMoreThanTheCredits", bbsfiles::JoinLines(WithLines(52, {})), 10, -200,
                 bbsfiles::JoinLines(WithLines(52, {{18, "600"}, {19, "10"}, {42, "0"}}))},
        BackCase{
            "NeitherWonNorLostKeepsLine42",
            bbsfiles::JoinLines(WithLines(52, {{42, " 100 credits"}})), 29, 0,
            bbsfiles::JoinLines(WithLines(52, {{18, "1740"}, {19, "29"}, {42, " 100 credits"}}))},
        BackCase{"CreditsNotANumber", bbsfiles::JoinLines(WithLines(52, {{42, ""}})), 35, 5,
                 bbsfiles::JoinLines(WithLines(52, {{18, "2100"}, {19, "35"}, {42, "5"}}))},
        BackCase{"ThirtyOneLinesStayThirtyOne", bbsfiles::JoinLines(WithLines(31, {}), "\n"), 80,
                 50, bbsfiles::JoinLines(WithLines(31, {{18, "4800"}, {19, "80"}}), "\n")},
        BackCase{"MoreThan52LinesAndAnEndOfFileMark",
                 bbsfiles::JoinLines(WithLines(52, {})) + "extra\r\n\x1a", 40, 10,
                 bbsfiles::JoinLines(WithLines(52, {{18, "2400"}, {19, "40"}, {42, "110"}})) +
                     "extra\r\n\x1a"},
        BackCase{"LastLineWithoutItsEnd", "COM1:\r\n38400\r\n8\r\n1", 20, -10,
                 "COM1:\r\n38400\r\n8\r\n1"},
        BackCase{
            "MixedLineEnds",
            "COM0:\n2\r\n3\n4\r\n" + bbsfiles::JoinLines(std::vector<std::string>(15, "x"), "\n"),
            12, 7,
            "COM0:\n2\r\n3\n4\r\n" + bbsfiles::JoinLines(std::vector<std::string>(13, "x"), "\n") +
                "720\n12\n"}),
    [](const ::testing::TestParamInfo<BackCase>& info) { return std::string(info.param.name); });

// The file disappears between detection and writing back. The door must return normally, show
// nothing on its output, and not create a file that the BBS did not leave there.
TEST_F(OtherBbsTest, DoorSysGoneAtTheEndIsALogLineAndNoNewFile) {
    bbsfiles::WriteTextFile(dir.File("DOOR.SYS"), bbsfiles::JoinLines(WithLines(52, {})));
    ASSERT_EQ(Detect(), "DOOR.SYS");
    bbsfiles::RemoveFile(dir.File("DOOR.SYS"));
    session.gameMinutesNet = 5;
    // Run in a child so that its output can be caught and an exit noticed. The child works with
    // the session that Detect filled above; the lambda needs no capture because the session is a
    // global.
    bbsfiles::ChildRun run = bbsfiles::RunInChild(
        [] { session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack(); });
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(bbsfiles::FileExistsAt(dir.File("DOOR.SYS")));
}

// Synchronet takes the minutes back in MODUSER.DAT, and only when there are any.
TEST_F(OtherBbsTest, SynchronetGetsTheNetMinutesInModUserDat) {
    const std::string door32 = "0\n-1\n0\nSynchronet 3.20a\n1\nJan\n";
    for (int net : {0, 25, -15}) {
        SCOPED_TRACE(net);
        // The rounds share one directory, so a file from the round before would make a later check
        // pass or fail wrongly.
        bbsfiles::RemoveFile(dir.File("MODUSER.DAT"));
        bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), door32);
        Forget();
        ASSERT_EQ(Detect(), "Synchronet");
        // After Detect, so that the detection cannot change it, and before writeBack, which reads
        // it.
        session.gameMinutesNet = net;
        session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack();
        EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("DOOR32.SYS")), door32);
        if (net == 0) {
            EXPECT_FALSE(bbsfiles::FileExistsAt(dir.File("MODUSER.DAT")));
        } else {
            // The whole file is compared, as the place of the number tells its meaning: a first
            // line of 0, then empty lines, then the net minutes. They keep their sign, so a loss
            // of 15 is written as -15.
            EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("MODUSER.DAT")),
                      "0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + std::to_string(net) + "\r\n");
        }
    }
}

// A MODUSER.DAT that cannot be written is logged; the door does not stop for it.
TEST_F(OtherBbsTest, ModUserDatThatCannotBeWrittenIsLogged) {
    bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), "0\n-1\n0\nSynchronet 3.20a\n1\nJan\n");
    // A directory with the name of the file makes the write fail for any user, root included,
    // which taking away permissions would not do.
    std::string inTheWay = dir.Subdir("MODUSER.DAT");
    ASSERT_EQ(Detect(), "Synchronet");
    // Has to differ from 0, or no file would be written and nothing could fail.
    session.gameMinutesNet = 10;
    session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack();
    EXPECT_TRUE(std::filesystem::is_directory(inTheWay));
    // The log lies in the program directory that SetUp handed to the session. That this line is
    // reached at all shows that the failed write did not end the door.
    EXPECT_NE(
        bbsfiles::ReadTextFile(dir.File("prog/TAVO.LOG"))
            .find("Cannot write " + dir.path + "MODUSER.DAT: the minutes won do not go back."),
        std::string::npos);
}

// No other DOOR32.SYS BBS reads anything back: the file stays as it came, nothing is added.
TEST_F(OtherBbsTest, OtherDoor32BbsesGetNothingWritten) {
    // Covers two ids with a type of their own and two boards known just by the format, since each
    // type has its own writeBack.
    for (std::string id : {"WWIV 5.9", "Mystic BBS", "Fortuin BBS", "Magicka"}) {
        SCOPED_TRACE(id);
        const std::string door32 = "0\r\n-1\r\n0\r\n" + id + "\r\n1\r\nJan\r\n";
        bbsfiles::WriteTextFile(dir.File("DOOR32.SYS"), door32);
        Forget();
        // The types differ between the rounds, so it is enough that one was found; without one,
        // the index used below would not belong to this file.
        ASSERT_NE(Detect(), "");
        // Minutes were won, so an untouched file means that the type writes nothing, not that
        // there was nothing to write.
        session.gameMinutesNet = 30;
        session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack();
        EXPECT_EQ(bbsfiles::ReadTextFile(dir.File("DOOR32.SYS")), door32);
        EXPECT_FALSE(bbsfiles::FileExistsAt(dir.File("MODUSER.DAT")));
    }
}

}  // namespace
