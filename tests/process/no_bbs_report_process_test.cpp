// " ■ No BBS system detected, halting !" is followed by where the door looked
// and for which files: the start directory, RA, the argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/count_of.h"
#include "support/door_process.h"
#include "support/vt_screen.h"

namespace {

using doorproc::DoorOptions;
using doorproc::DoorProcess;
using doorproc::ScratchNode;

std::string WithoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

TEST(NoBbsReport, SaysWhereTheDoorLookedAndForWhichFiles) {
    struct Case {
        const char* name;
        bool keepConfig;  // with TAVOOPT=NORA, CONFIG.RA is there but not looked for
        std::vector<std::pair<std::string, std::string>> env;
        std::string configLine;  // "" for the start directory's name
    };
    const Case cases[] = {
        {"RA unset", false, {}, "; RA is not set"},
        {"RA set", false, {{"RA", "/srv/bbs/ra"}}, " and in RA=/srv/bbs/ra"},
        {"NORA", true, {{"TAVOOPT", "NORA"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchNode node;
        ASSERT_TRUE(node.ok);
        if (!c.keepConfig) bbsfiles::RemoveFile(node.File("CONFIG.RA"));
        DoorOptions options = node.Options();
        options.sysopTerminal = false;  // standard error is a channel of its own
        options.env = c.env;
        DoorProcess door(options);
        ASSERT_TRUE(door.WaitExit());
        EXPECT_EQ(door.exitCode, 0);
        const std::string start = WithoutSlash(node.nodeDir);
        const std::string config =
            c.keepConfig ? "fortuinv: CONFIG.RA was not looked for: TAVOOPT holds NORA\n"
                         : "fortuinv: looked for CONFIG.RA in the start directory " + start +
                               c.configLine + "\n";
        const std::string dropFiles =
            "fortuinv: looked for DOOR32.SYS and DOOR.SYS in the start "
            "directory " +
            start + "; no argument named a drop file\n";
        const std::string halt = "No BBS system detected, halting !\n";
        std::size_t at = door.stdOutput.find(halt);
        ASSERT_NE(at, std::string::npos) << door.stdOutput;
        EXPECT_EQ(door.stdOutput.substr(at + halt.size()), config + dropFiles);
    }
}

// The sysop's screen shows the halt message alone, as RemoteAccess has it.
TEST(NoBbsReport, TheSysopsScreenShowsTheHaltMessageAlone) {
    ScratchNode node;
    ASSERT_TRUE(node.ok);
    bbsfiles::RemoveFile(node.File("CONFIG.RA"));
    DoorOptions options = node.Options();
    options.env.emplace_back("LC_ALL", "C.UTF-8");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitExit());
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    EXPECT_TRUE(screen.Contains("No BBS system detected, halting !")) << screen.Text();
    EXPECT_FALSE(screen.Contains("looked for")) << screen.Text();
}

}  // namespace
