// The top ten under several nodes: doors that share one program directory (and
// so one fortuinv.sco) stopping at the same moment each keep their result, and a
// door that never gets its turn ends with a run-time error instead of saving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/score_file.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/fake_clock.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

struct StopCase {
    int nodes;
    bool fileExists;
};
// The case's name in test output, not its bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.nodes << " nodes, " << (c.fileExists ? "existing file" : "new file");
}

std::string StopName(const ::testing::TestParamInfo<StopCase>& info) {
    return std::to_string(info.param.nodes) + "Nodes" +
           (info.param.fileExists ? "Existing" : "Missing");
}

class TopTenProcess : public ::testing::TestWithParam<StopCase> {};

TEST_P(TopTenProcess, NodesStoppingTogetherAllEnterTheirResult) {
    const StopCase& c = GetParam();
    bbsfiles::ScratchDir programDir("shared-prog");
    const std::string scoreFile = programDir.File("fortuinv.sco");
    if (c.fileExists) {
        // A table of negative scores: every caller's 0 ranks above all of it.
        ScoreRecord seeded;
        for (int place = 1; place <= kPlaces; ++place) {
            SetScoreName(seeded, place, "Seed " + std::to_string(place));
            SetScoreValue(seeded, place, -place);
        }
        bbsfiles::WriteImageFile(scoreFile, seeded);
    }
    std::vector<std::unique_ptr<ScratchNode>> nodes;
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int n = 1; n <= c.nodes; ++n) {
        nodes.push_back(std::make_unique<ScratchNode>(
            std::vector<std::string>{"--remote", "--name", "Caller " + std::to_string(n)},
            "topten"));
        ASSERT_TRUE(nodes.back()->ok);
        doorproc::DoorOptions options = nodes.back()->Options(CallerLink::Socket);
        options.programDir = programDir.path;
        options.sysopTerminal = false;
        doors.push_back(std::make_unique<DoorProcess>(options));
        ASSERT_TRUE(doors.back()->started());
    }
    for (auto& door : doors) ASSERT_TRUE(door->WaitForCaller("4. Stoppen", 30000));
    for (auto& door : doors) door->TypeCaller("4");  // all within a millisecond
    for (auto& door : doors) {
        ASSERT_TRUE(door->WaitExit(60000));
        EXPECT_EQ(door->exitCode, 0) << door->stdOutput;
    }

    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(scoreFile);
    ASSERT_EQ(bytes.size(), ScoreRecord::kSize);
    ScoreRecord table = bbsfiles::ImageFromBytes<ScoreRecord>(bytes);
    std::set<std::string> callers;
    for (int place = 1; place <= kPlaces; ++place) {
        std::string name = ScoreName(table, place);
        if (name.starts_with("Caller ")) callers.insert(name);
    }
    if (c.fileExists) {
        // Each 0 goes below the zeros before it, so the first ten results fill the
        // table: every place a caller's, none twice, no seed left.
        for (int place = 1; place <= kPlaces; ++place)
            EXPECT_EQ(ScoreValue(table, place), 0)
                << "place " << place << " holds " << ScoreName(table, place);
        EXPECT_EQ(callers.size(), static_cast<std::size_t>(kPlaces));
    } else {
        // All results are 0 on an empty table: each replaces place 10, and the
        // last one there must be a caller's; the places above stay empty.
        EXPECT_TRUE(ScoreName(table, 10).starts_with("Caller ")) << ScoreName(table, 10);
        for (int place = 1; place < kPlaces; ++place)
            EXPECT_EQ(ScoreName(table, place), "") << "place " << place;
    }
    // No node's temporary is left beside it.
    for (const auto& e : std::filesystem::directory_iterator(programDir.path)) {
        std::string name = e.path().filename().string();
        EXPECT_FALSE(name.starts_with(".fortuinv.sco.")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(ScoreFile, TopTenProcess,
                         ::testing::Values(StopCase{10, true}, StopCase{10, false},
                                           StopCase{20, true}, StopCase{20, false},
                                           StopCase{50, true}, StopCase{50, false}),
                         StopName);

// Something holds fortuinv.sco locked for good: the stop path waits out its
// overall limit (a minute, here a second with the clock sixty times fast) and
// ends with a run-time error; the table is not written without the lock.
TEST(TopTenHeld, TheStopPathEndsWithARunTimeErrorAndLeavesTheTable) {
    if (!doorproc::FakeClockInstalled()) GTEST_SKIP() << "libfaketime is not installed";
    ScratchNode node({"--remote", "--name", "Piet Puk"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options(CallerLink::Socket);
    options.sysopTerminal = false;
    doorproc::AddFakeClock(options.env, "@2026-12-22 12:00:00 x60");
    std::filesystem::create_directories(options.programDir);
    const std::string scoreFile = options.programDir + "fortuinv.sco";
    ScoreRecord seeded;
    for (int place = 1; place <= kPlaces; ++place) {
        SetScoreName(seeded, place, "Seed " + std::to_string(place));
        SetScoreValue(seeded, place, -place);
    }
    bbsfiles::WriteImageFile(scoreFile, seeded);
    const bbsfiles::Bytes before = bbsfiles::ReadFileBytes(scoreFile);
    int holder = ::open(scoreFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lk), 0);

    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    auto t0 = std::chrono::steady_clock::now();
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(door.exitCode, 32);
    EXPECT_EQ(bbsfiles::ReadFileBytes(scoreFile), before) << "saved without the lock";
    std::string log = bbsfiles::ReadTextFile(node.File("RA.LOG"));
    EXPECT_NE(log.find("Runtime error 32 at "), std::string::npos) << log;
    ::close(holder);
}

}  // namespace
