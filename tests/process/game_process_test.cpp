// The game played as a sysop or a caller meets it: the door run as a process on
// a sample node, keys typed, the screens read, the files looked at afterwards.
#include <gtest/gtest.h>

#include <string>

#include "game/prize_cards.h"
#include "game/score_file.h"
#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

ExitInfoImage DropFile(const ScratchNode& node) {
    return bbsfiles::ReadExitInfoFile(node.nodeDir + "EXITINFO.BBS");
}

ScoreRecord TopTen(const doorproc::DoorOptions& options) {
    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(options.programDir + "fortuinv.sco");
    EXPECT_EQ(bytes.size(), ScoreRecord::kSize);
    return bbsfiles::ImageFromBytes<ScoreRecord>(bytes);
}

TEST(GameProcess, HelpTopTenOneCardAndStopOnTheSysopsTerminal) {
    ScratchNode node({"--name", "Jan Jansen", "--time", "60", "--elapsed", "10"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options();
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForLocal("4. Stoppen"));
    // Code page 437 box characters reach a UTF-8 terminal as their glyphs.
    EXPECT_NE(door.localOutput.find("Fortuinvenster V1.00"), std::string::npos);
    EXPECT_NE(door.localOutput.find("\u2554"), std::string::npos);  // double top-left corner
    EXPECT_NE(door.localOutput.find("\u250C"), std::string::npos);  // single top-left corner
    EXPECT_NE(door.localOutput.find("U heeft nog"), std::string::npos);

    door.MarkLocal();
    door.TypeLocal("3");
    // The sysop's terminal is sent changed cells only, so blanks between words may be
    // skipped: look for words.
    ASSERT_TRUE(door.WaitForLocal("toets"));
    EXPECT_NE(door.localOutput.find("eigenlijk", door.localMark), std::string::npos);
    door.TypeLocal("x");

    door.MarkLocal();
    door.TypeLocal("2");
    ASSERT_TRUE(door.WaitForLocal("toets"));
    EXPECT_NE(door.localOutput.find("Naam", door.localMark), std::string::npos);
    door.TypeLocal(" ");

    door.MarkLocal();
    door.TypeLocal("1");
    door.Pump(3500);  // five 300 ms steps and the closing second
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);

    ExitInfoImage after = DropFile(node);
    int timeLimit = Get(after, exitinfo::timeLimit);
    int elapsed = Get(after, exitinfo::userElapsed);
    // One card: 5 minutes paid, the prize p added; on stopping userElapsed moves by 5 - p.
    int prize = timeLimit - 55;
    EXPECT_GE(prize, 0);
    EXPECT_EQ(elapsed, 10 + 5 - prize);

    ScoreRecord top = TopTen(options);
    bool entered = false;
    for (int place = 1; place <= kPlaces; ++place)
        entered =
            entered || (ScoreName(top, place) == "Jan Jansen" && ScoreValue(top, place) == prize);
    EXPECT_TRUE(entered);
}

TEST(GameProcess, AnAnsiCallerSeesTheGameAndStopsItWithTooLittleTime) {
    ScratchNode node({"--remote", "--time", "4", "--name", "A Caller With A Very Long Name"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Pty);
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    // The caller gets ANSI colour and cursor sequences, and code page 437 bytes as they are.
    EXPECT_NE(door.callerOutput.find("\x1b["), std::string::npos);
    EXPECT_NE(door.callerOutput.find('\xC9'), std::string::npos);
    door.MarkCaller();
    door.TypeCaller("1");
    ASSERT_TRUE(door.WaitForCaller("kunnen spelen..."));
    door.Pump(1800);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(Get(DropFile(node), exitinfo::timeLimit), 4);  // nothing charged
    ScoreRecord top = TopTen(options);
    EXPECT_EQ(ScoreName(top, 10), "A Caller With A Very");  // cut to 20 characters
}

}  // namespace

namespace {

class CallerLinkProcess : public ::testing::TestWithParam<doorproc::CallerLink> {};

std::string LinkName(const ::testing::TestParamInfo<CallerLink>& info) {
    static const char* const names[] = {"None", "Pty", "Socket", "Telnet", "Stdio"};
    return names[static_cast<int>(info.param)];
}

// However the caller is connected, the caller's keys reach the game and the game reaches the
// caller.
TEST_P(CallerLinkProcess, CallerPlaysACardAndStops) {
    ScratchNode node({"--remote", "--time", "30"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(GetParam());
    options.sysopTerminal = GetParam() != CallerLink::Stdio;
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    door.MarkCaller();
    door.TypeCaller("1");
    door.Pump(3500);
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    // The card was paid for and one of the table's prizes was added.
    int prize = Get(DropFile(node), exitinfo::timeLimit) - (30 - 5);
    bool aPrize = false;
    for (int i = 0; i < kDrawnCards; ++i) aPrize = aPrize || PrizeCardTable[i].prize == prize;
    EXPECT_TRUE(aPrize) << prize;
}

INSTANTIATE_TEST_SUITE_P(EveryLink, CallerLinkProcess,
                         ::testing::Values(CallerLink::Pty, CallerLink::Socket, CallerLink::Telnet,
                                           CallerLink::Stdio),
                         LinkName);

}  // namespace
