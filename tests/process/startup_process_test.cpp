// The door as a BBS starts it: fatal start-up checks and a plain start and stop
// on the sample node.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

// The square of the fatal messages, character FEh of code page 437, as a UTF-8 terminal shows it.
const std::string kSquare = "\xE2\x96\xA0";

doorproc::DoorOptions Utf8(doorproc::DoorOptions o) {
    o.env.emplace_back("LC_ALL", "C.UTF-8");
    return o;
}

struct FatalCase {
    const char* name;
    std::function<void(ScratchNode&, doorproc::DoorOptions&)> prepare;
    std::string message;
};
// The case's name in test output, not its bytes.
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class FatalStartUp : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalStartUp, ShowsItsMessageEndsWithZeroAndLeavesTheDropFile) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = Utf8(node.Options());
    GetParam().prepare(node, options);
    bbsfiles::Bytes dropBefore = bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS"));

    DoorProcess door(options);
    ASSERT_TRUE(door.started());
    EXPECT_TRUE(door.WaitForLocal(GetParam().message));
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.termSignal, 0);
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
    // Nothing was read, so nothing goes back.
    EXPECT_EQ(bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS")), dropBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Door, FatalStartUp,
    ::testing::Values(FatalCase{"NoConfigRa",
                                [](ScratchNode& n, doorproc::DoorOptions&) {
                                    bbsfiles::RemoveFile(n.File("CONFIG.RA"));
                                },
                                " " + kSquare + " No BBS system detected, halting !"},
                      FatalCase{"NoraOptionInLowerCase",
                                [](ScratchNode&, doorproc::DoorOptions& o) {
                                    o.env.emplace_back("TAVOOPT", "xnorax");
                                },
                                " " + kSquare + " No BBS system detected, halting !"},
                      FatalCase{"ConfigRaVersion01FF",
                                [](ScratchNode& n, doorproc::DoorOptions&) {
                                    auto img = bbsfiles::ImageFromBytes<ConfigRaImage>(
                                        bbsfiles::ReadFileBytes(n.File("CONFIG.RA")));
                                    Set(img, configra::version, 0x01FF);
                                    bbsfiles::WriteImageFile(n.File("CONFIG.RA"), img);
                                },
                                " " + kSquare + " Incompatible Remote Access version"},
                      FatalCase{"NoExitInfo",
                                [](ScratchNode& n, doorproc::DoorOptions&) {
                                    bbsfiles::RemoveFile(n.File("EXITINFO.BBS"));
                                },
                                kSquare + " Error opening EXITINFO.BBS! (READ)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A remote caller whose link cannot be opened: the FOSSIL message, and the drop
// file goes back (it was read) with its time unchanged.
TEST(DoorStartUpProcess, UnopenableLinkEndsWithTheFossilMessage) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    doorproc::DoorOptions options = node.Options();
    options.env.emplace_back("TAVO_COM1", node.dir + "no-such-device");
    DoorProcess door(options);
    EXPECT_TRUE(door.WaitForLocal("Unable to initialize fossil driver!!"));
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
    auto info =
        bbsfiles::ImageFromBytes<ExitInfoImage>(bbsfiles::ReadFileBytes(node.File("EXITINFO.BBS")));
    EXPECT_EQ(Get(info, exitinfo::timeLimit), 60);
}

// CONFIG.RA only where RA points (with or without its separator), the door started
// from an empty directory: RemoteAccess is found and the game comes up.
TEST(DoorStartUpProcess, FindsConfigRaThroughRa) {
    for (bool slash : {true, false}) {
        ScratchNode node;
        ASSERT_TRUE(node.ok);
        bbsfiles::ScratchDir elsewhere("start");
        doorproc::DoorOptions options = node.Options();
        options.startDir = elsewhere.path;
        std::string ra = node.dir;
        if (!slash) ra.pop_back();
        options.env.emplace_back("RA", ra);
        DoorProcess door(options);
        EXPECT_TRUE(door.WaitForLocal("Begin spel")) << "RA=" << ra;
        door.TypeLocal("4");
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);
    }
}

// The README's first command on a fresh sample node: the game runs locally, the
// status line is there, and stopping writes the drop file back.
TEST(DoorStartUpProcess, LocalCallOnTheSampleNodeRunsTheGame) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Fortuinvenster V1.00"));
    EXPECT_TRUE(door.WaitForLocal("Begin spel"));
    EXPECT_TRUE(door.WaitForLocal("Jan Jansen"));  // the status line names the caller
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
    EXPECT_TRUE(bbsfiles::FileExistsAt(node.dir + "PROG/fortuinv.sco"));
}

}  // namespace
