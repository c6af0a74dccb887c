// The door as a process through a whole visit: the drop file's round trip, the
// ways a visit is cut short (signals, a lost caller), and external programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/exit_info_record.h"
#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/xterm_keys.h"

namespace {

using doorproc::CallerLink;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

// The sample caller's drop file with every uninterpreted byte random.
ExitInfoImage FillDropFile(const ScratchNode& node, std::uint32_t seed) {
    auto img = bbsfiles::ReadExitInfoFile(node.File("EXITINFO.BBS"));
    bbsfiles::FillUninterpreted(img, seed);
    bbsfiles::WriteImageFile(node.File("EXITINFO.BBS"), img);
    return img;
}

ExitInfoImage ReadDropFile(const ScratchNode& node) {
    bbsfiles::Bytes bytes = bbsfiles::ReadFileBytes(node.nodeDir + "EXITINFO.BBS");
    EXPECT_EQ(bytes.size(), ExitInfoImage::kSize);
    return bbsfiles::ImageFromBytes<ExitInfoImage>(bytes);
}

// Every byte equal except the fields the visit may change.
void ExpectSameApartFrom(const ExitInfoImage& before, const ExitInfoImage& after,
                         const std::vector<bbsfiles::ByteRange>& changed) {
    for (std::size_t i = 0; i < ExitInfoImage::kSize; ++i) {
        bool mayChange = false;
        for (const auto& r : changed)
            mayChange = mayChange || (i >= r.offset && i < r.offset + r.size);
        if (!mayChange) {
            ASSERT_EQ(before.bytes[i], after.bytes[i]) << "EXITINFO.BBS byte " << i << " changed";
        }
    }
}

const std::vector<bbsfiles::ByteRange> kTimeFields = {{exitinfo::timeLimit.offset, 2},
                                                      {exitinfo::userElapsed.offset, 2},
                                                      {exitinfo::timeOfCreation.offset, 6}};

TEST(DoorVisitProcess, DropFileComesBackWholeWithTheVisitsMinutes) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    ExitInfoImage before = FillDropFile(node, 20240501);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal("1");  // one card
    door.TypeLocal("4");  // waits in the queue until the card is done, then stops
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);

    ExitInfoImage after = ReadDropFile(node);
    ExpectSameApartFrom(before, after, kTimeFields);
    // 5 minutes for the card, the prize back on timeLimit, and on the stop path
    // userElapsed - prize + 5: whatever the prize, the two add up as before.
    int timeLimit = Get(after, exitinfo::timeLimit);
    int elapsed = Get(after, exitinfo::userElapsed);
    EXPECT_GE(timeLimit, 55);
    EXPECT_EQ(timeLimit + elapsed, 60 + 10);
    EXPECT_EQ(Get(after, exitinfo::timeOfCreation).size(), 5u);
}

struct SignalCase {
    const char* name;
    int signal;
    int exitCode;
    const char* logLine;  // expected in RA.LOG, or "" for no line
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalDuringCard : public ::testing::TestWithParam<SignalCase> {};

// In the middle of a card (its cost taken, its prize not yet given) the door is
// ended from outside: the drop file still goes back whole with the minutes it had.
TEST_P(SignalDuringCard, StillWritesTheDropFileBack) {
    const SignalCase& c = GetParam();
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    ExitInfoImage before = FillDropFile(node, 7);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.MarkLocal();
    door.TypeLocal("1");
    // The card's cost shows first (only changed cells are drawn, so just the
    // digits); its six fields then take 1.8 s to uncover.
    ASSERT_TRUE(door.WaitForLocal("55"));
    door.Pump(200);
    door.Signal(c.signal);
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.termSignal, 0);
    EXPECT_EQ(door.exitCode, c.exitCode);
    EXPECT_TRUE(door.SysopTerminalRestored());

    ExitInfoImage after = ReadDropFile(node);
    ExpectSameApartFrom(before, after, kTimeFields);
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 55);
    EXPECT_EQ(Get(after, exitinfo::userElapsed), 10);

    std::string log = bbsfiles::ReadTextFile(node.File("RA.LOG"));
    if (c.logLine[0] != '\0') {
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    } else {
        EXPECT_EQ(log, "");
    }
    // No temporary file is left beside the drop file.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(node.nodeDir)) {
        std::string name = e.path().filename().string();
        if (name.find("EXITINFO") != std::string::npos && name != "EXITINFO.BBS")
            left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(
    Door, SignalDuringCard,
    ::testing::Values(
        SignalCase{"Term", SIGTERM, 0, ""}, SignalCase{"Int", SIGINT, 0, ""},
        SignalCase{"Hup", SIGHUP, 0, "RA01 Carrier lost.\r\n"},
        SignalCase{"Segv", SIGSEGV, 216,
                   "Runtime error 216 at FFFF:000B within door, back to the BBS.\r\n"},
        SignalCase{"Fpe", SIGFPE, 200,
                   "Runtime error 200 at FFFF:0008 within door, back to the BBS.\r\n"},
        SignalCase{"Abrt", SIGABRT, 217,
                   "Runtime error 217 at FFFF:0006 within door, back to the BBS.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A remote caller plays over a pseudo-terminal; the sysop's terminal mirrors it.
TEST(DoorVisitProcess, RemoteCallerPlaysAndTheSysopSeesIt) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Pty));
    ASSERT_TRUE(door.WaitForCaller("Fortuinvenster V1.00"));
    EXPECT_TRUE(door.WaitForCaller("Begin spel"));
    EXPECT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeCaller("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    auto after = ReadDropFile(node);
    EXPECT_EQ(Get(after, exitinfo::userElapsed), 15);
}

TEST(DoorVisitProcess, CallerWhoGoesAwayIsLoggedAsCarrierLost) {
    ScratchNode node({"--remote"});
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options(CallerLink::Pty));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));
    door.HangUpCaller();
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(bbsfiles::ReadTextFile(node.File("RA.LOG")).find("Carrier lost."), std::string::npos);
    EXPECT_EQ(Get(ReadDropFile(node), exitinfo::timeLimit), 60);
}

// The drop file gone when the caller stops: the message, exit code 0, and the
// sysop's terminal still given back in its own mode with the message on it.
TEST(DoorVisitProcess, DropFileGoneAtTheEndStillGivesTheTerminalBack) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    bbsfiles::RemoveFile(node.nodeDir + "EXITINFO.BBS");
    door.MarkLocal();
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.termSignal, 0);
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_TRUE(door.SysopTerminalRestored());
    EXPECT_NE(door.localOutput.find("run again.", door.localMark), std::string::npos);
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.nodeDir + "EXITINFO.BBS"));
}

// ---- External programs -----------------------------------------------------

// A program of the test's: records its arguments one per line, where it ran, a
// copy of the drop file as it found it, and whether descriptor 3 was open; then
// gives the caller 500 minutes in the drop file.
const char kRecorder[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    ": > \"$here/args.tmp\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/args.tmp\"; done\n"
    "pwd > \"$here/cwd.txt\"\n"
    "cp EXITINFO.BBS \"$here/seen.bbs\"\n"
    "if [ -e /dev/fd/3 ]; then echo open; else echo closed; fi > \"$here/fd3.txt\"\n"
    "printf '\\364\\001' | dd of=EXITINFO.BBS bs=1 seek=1293 conv=notrunc 2>/dev/null\n"
    "mv \"$here/args.tmp\" \"$here/args.txt\"\n";

void WriteRecorder(const ScratchNode& node) {
    bbsfiles::WriteTextFile(node.File("rec"), kRecorder);
    ::chmod(node.File("rec").c_str(), 0755);
}

bool WaitForFile(DoorProcess& door, const std::string& path) {
    for (int i = 0; i < 200 && !bbsfiles::FileExistsAt(path); ++i) door.Pump(50);
    return bbsfiles::FileExistsAt(path);
}

TEST(DoorExternalProcess, SysopKeyRunsTheProgramWithTheCodesFilledIn) {
    ScratchNode node({"--sysop-key", "1=./rec *N *T *f *L *B *G *P *R *X *"});
    ASSERT_TRUE(node.ok);
    WriteRecorder(node);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kAltF1);
    ASSERT_TRUE(WaitForFile(door, node.File("args.txt")));
    door.Pump(300);  // back from the program
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);

    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("args.txt")),
              "1\n60\nJan\nJansen\n0\n1\n0\n5\n*X\n*\n");
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("cwd.txt")),
              node.nodeDir.substr(0, node.nodeDir.size() - 1) + "\n");
    // The drop file was written before the program and read again after it.
    auto seen = bbsfiles::ReadExitInfoFile(node.File("seen.bbs"));
    EXPECT_EQ(Get(seen, exitinfo::timeLimit), 60);
    EXPECT_EQ(Get(seen, exitinfo::timeOfCreation).size(), 5u);
    auto after = ReadDropFile(node);
    EXPECT_EQ(Get(after, exitinfo::timeLimit), 500);
    EXPECT_EQ(Get(after, exitinfo::userElapsed), 15);
}

// The caller's name goes to the program as arguments, never through a shell.
TEST(DoorExternalProcess, CallersNameCannotBecomeACommand) {
    ScratchNode node({"--name", "Eve;touch HACKED;", "--sysop-key", "1=./rec *F *L"});
    ASSERT_TRUE(node.ok);
    WriteRecorder(node);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitForLocal("Begin spel"));
    door.TypeLocal(kAltF1);
    ASSERT_TRUE(WaitForFile(door, node.File("args.txt")));
    door.Pump(300);
    door.TypeLocal("4");
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("args.txt")), "Eve;touch\nHACKED;\n");
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("HACKED")));
    EXPECT_FALSE(bbsfiles::FileExistsAt(node.File("HACKED;")));
}

// With "*H" an inherited link stays open in the program under its number; without
// it the program does not get the link, and the door takes it up again after.
TEST(DoorExternalProcess, KeepPortCodeKeepsTheInheritedLinkOpen) {
    ScratchNode node({"--remote", "--sysop-key", "1=./rec *H", "--sysop-key", "2=./rec"});
    ASSERT_TRUE(node.ok);
    WriteRecorder(node);
    DoorProcess door(node.Options(CallerLink::Socket));
    ASSERT_TRUE(door.WaitForCaller("Begin spel"));

    door.TypeLocal(kAltF1);
    ASSERT_TRUE(WaitForFile(door, node.File("args.txt")));
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("fd3.txt")), "open\n");
    bbsfiles::RemoveFile(node.File("args.txt"));

    door.Pump(300);
    door.TypeLocal(kAltF2);
    ASSERT_TRUE(WaitForFile(door, node.File("args.txt")));
    EXPECT_EQ(bbsfiles::ReadTextFile(node.File("fd3.txt")), "closed\n");

    door.Pump(300);
    door.MarkCaller();
    door.TypeCaller("4");  // the link works again after the program
    ASSERT_TRUE(door.WaitExit());
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(Get(ReadDropFile(node), exitinfo::userElapsed), 15);
}

}  // namespace
