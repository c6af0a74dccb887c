// The door on node 2 of a multi-line system, beside the files of node 1: it
// writes and removes its own activity line and never touches node 1's files.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::DoorProcess;
using doorproc::ScratchNode;

const std::string kNodeOneActivity = "Reading mail\r\n";
const std::string kNodeOneMessage = "For the caller on node 1\r\n";

struct NodeTwoCase {
    const char* name;
    std::function<void(ScratchNode&)> prepare;
    bool gameRuns;  // false: the door halts at start-up
    friend void PrintTo(const NodeTwoCase& c, std::ostream* os) { *os << c.name; }
};

class NodeTwoDoor : public ::testing::TestWithParam<NodeTwoCase> {};

TEST_P(NodeTwoDoor, LeavesNodeOnesFilesAlone) {
    ScratchNode node({"--multiline", "--node", "2"});
    ASSERT_TRUE(node.ok);
    bbsfiles::WriteTextFile(node.File("UserDoes.1"), kNodeOneActivity);
    bbsfiles::WriteTextFile(node.File("NODE1.RA"), kNodeOneMessage);
    GetParam().prepare(node);

    DoorProcess door(node.Options());
    ASSERT_TRUE(door.started());
    if (GetParam().gameRuns) {
        ASSERT_TRUE(door.WaitForLocal("Begin spel"));
        door.TypeLocal("4");
    }
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("UserDoes.1")), kNodeOneActivity);
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("NODE1.RA")), kNodeOneMessage);
    EXPECT_EQ(door.localOutput.find("For the caller on node 1"), std::string::npos);
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("UserDoes.2")));
}

INSTANTIATE_TEST_SUITE_P(
    Door, NodeTwoDoor,
    ::testing::Values(
        NodeTwoCase{"CallerOnNodeTwo", [](ScratchNode&) {}, true},
        NodeTwoCase{"NoExitInfo",
                    [](ScratchNode& n) { bbsfiles::RemoveFile(n.nodeDir + "EXITINFO.BBS"); },
                    false},
        NodeTwoCase{"CallerNotInUserOn",
                    [](ScratchNode& n) { bbsfiles::WriteUserOnFile(n.File("USERON.BBS"), {}); },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// While the game runs, node 2's own activity line is there; it goes at the end.
TEST(NodeTwoDoorActivity, PostedWhilePlayingAndRemovedAtTheEnd) {
    ScratchNode node({"--multiline", "--node", "2"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("UserDoes.2")),
              "Using a door created with TAVO v3.00\r\n");
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("UserDoes.2")));
}

}  // namespace
