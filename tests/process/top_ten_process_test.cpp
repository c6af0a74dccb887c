// The top ten under several nodes: doors that share one program directory (and
// so one fortuinv.sco) stopping at the same moment each keep their result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/score_file.h"
#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

constexpr int kNodes = 10;

class TopTenProcess : public ::testing::TestWithParam<bool> {};

TEST_P(TopTenProcess, NodesStoppingTogetherAllEnterTheirResult) {
    const bool fileExists = GetParam();
    bbsfiles::ScratchDir programDir("shared-prog");
    const std::string scoreFile = programDir.File("fortuinv.sco");
    if (fileExists) {
        // A table of negative scores: every caller's 0 ranks above all of it,
        // so each node's result must push out one seeded entry.
        ScoreRecord seeded;
        for (int place = 1; place <= kPlaces; ++place) {
            SetScoreName(seeded, place, "Seed " + std::to_string(place));
            SetScoreValue(seeded, place, -place);
        }
        bbsfiles::WriteImageFile(scoreFile, seeded);
    }
    std::vector<std::unique_ptr<ScratchNode>> nodes;
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int n = 1; n <= kNodes; ++n) {
        nodes.push_back(std::make_unique<ScratchNode>(
            std::vector<std::string>{"--remote", "--name", "Caller " + std::to_string(n)}, "topten"));
        ASSERT_TRUE(nodes.back()->ok);
        doorproc::DoorOptions options = nodes.back()->Options(CallerLink::Socket);
        options.programDir = programDir.path;
        options.sysopTerminal = false;
        doors.push_back(std::make_unique<DoorProcess>(options));
        ASSERT_TRUE(doors.back()->started());
    }
    for (auto& door : doors) ASSERT_TRUE(door->WaitForCaller("4. Stoppen"));
    for (auto& door : doors) door->TypeCaller("4");
    for (auto& door : doors) {
        ASSERT_TRUE(door->WaitExit(60000));
        EXPECT_EQ(door->exitCode, 0);
    }

    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(scoreFile);
    ASSERT_EQ(bytes.size(), ScoreRecord::kSize);
    ScoreRecord table = bbsfiles::ImageFromBytes<ScoreRecord>(bytes);
    std::vector<bool> seen(kNodes + 1, false);
    for (int place = 1; place <= kPlaces; ++place) {
        std::string name = ScoreName(table, place);
        if (fileExists) {
            EXPECT_EQ(ScoreValue(table, place), 0) << "place " << place << " still holds " << name;
        }
        for (int n = 1; n <= kNodes; ++n) seen[n] = seen[n] || name == "Caller " + std::to_string(n);
    }
    if (fileExists) {
        for (int n = 1; n <= kNodes; ++n) EXPECT_TRUE(seen[n]) << "Caller " << n << " was lost";
    } else {
        // All results are 0 on an empty table: each replaces place 10, and the
        // last one there must be a caller's.
        EXPECT_TRUE(ScoreName(table, 10).starts_with("Caller ")) << ScoreName(table, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(ScoreFile, TopTenProcess, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Existing" : "Missing");
                         });

}  // namespace
