// Which charset a call gets: TAVO_CALLER_CHARSET, the BBS's --charset over it,
// unknown names logged, and AVATAR callers and local sessions kept on code page 437.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "console/fossil.h"
#include "door/caller_charset.h"
#include "door/command_line.h"
#include "platform/link/caller_charset.h"
#include "records/session.h"
#include "support/bbs_files.h"
#include "support/link_fixture.h"

namespace {

using platform::CallerCharset;

struct ChoiceCase {
    const char* name;
    // Unset and empty are different cases: unset gives code page 437 silently, while an empty
    // value counts as an unknown name and is logged.
    const char* variable;  // nullptr: unset
    const char* option;    // "": not given
    bool avatar;
    bool localMode;
    CallerCharset want;
    bool logged;
};
// The case's name in test output, not its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class CharsetChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
   protected:
    // Runs after a failed assertion too. The environment variable, the command line values and the
    // charset in use belong to the whole process, so anything left here would decide the next
    // case.
    void TearDown() override {
        FossilDeinit();
        linktest::ResetDoor(false);
        unsetenv("TAVO_CALLER_CHARSET");
        commandLine.charset.clear();
        platform::SetCallerCharset(CallerCharset::Cp437);
    }
    bbsfiles::ScratchDir dir{"charset"};
    linktest::CallerSocket caller;
};

TEST_P(CharsetChoiceTest, Chooses) {
    const ChoiceCase& c = GetParam();
    linktest::ResetDoor(c.localMode);
    Set(session.configRa, configra::logFileName, dir.File("TAVO.LOG"));
    session.ansiEnabled = true;
    session.avatarEnabled = c.avatar;
    // A local session has no caller on the line, so the port is opened for remote cases only. If
    // that fails the case stops, because the later check that nothing was received would mean
    // nothing.
    if (!c.localMode) {
        SetComPort(0);
        ASSERT_TRUE(FossilInit());
    }
    if (c.variable) setenv("TAVO_CALLER_CHARSET", c.variable, 1);
    commandLine.charset = c.option;
    platform::SetCallerCharset(CallerCharset::Utf8);  // what an earlier call left must not count

    ChooseCallerCharset();
    EXPECT_EQ(platform::CallerCharsetInUse(), c.want);
    // The log is created on the first line written, so a missing file is read as an empty log.
    std::string log = bbsfiles::FileExistsAt(dir.File("TAVO.LOG"))
                          ? bbsfiles::ReadTextFile(dir.File("TAVO.LOG"))
                          : "";
    EXPECT_EQ(log.find("Unknown caller charset") != std::string::npos, c.logged) << log;
    // Nothing was sent to the caller: none of these is probed.
    EXPECT_EQ(caller.Receive(50), "");
}

// The option replaces the variable completely: an unknown option over a valid UTF-8 variable ends
// at code page 437 and does not fall back to the variable. For an AVATAR caller or a local
// session, UTF-8 and auto both give way to code page 437, and nothing is logged because the name
// itself is known.
const ChoiceCase kChoiceCases[] = {
    {"Unset", nullptr, "", false, false, CallerCharset::Cp437, false},
    {"Cp437", "CP437", "", false, false, CallerCharset::Cp437, false},
    {"Utf8", "UTF-8", "", false, false, CallerCharset::Utf8, false},
    {"Utf8WithoutDashLowerCase", "utf8", "", false, false, CallerCharset::Utf8, false},
    {"UnknownIsCp437AndLogged", "latin-1", "", false, false, CallerCharset::Cp437, true},
    {"EmptyIsUnknown", "", "", false, false, CallerCharset::Cp437, true},
    {"OptionWinsOverVariable", "CP437", "UTF-8", false, false, CallerCharset::Utf8, false},
    {"OptionCp437WinsOverVariable", "UTF-8", "cp437", false, false, CallerCharset::Cp437, false},
    {"UnknownOptionIsLogged", "UTF-8", "ebcdic", false, false, CallerCharset::Cp437, true},
    {"AvatarCallerStaysCp437", "UTF-8", "", true, false, CallerCharset::Cp437, false},
    {"LocalSessionStaysCp437", "UTF-8", "", false, true, CallerCharset::Cp437, false},
    {"AvatarCallerIsNotProbed", "auto", "", true, false, CallerCharset::Cp437, false},
    {"LocalSessionIsNotProbed", "auto", "", false, true, CallerCharset::Cp437, false},
};

// The case names become part of the test names, so they must be unique and contain no spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(Cases, CharsetChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharsetChoiceLog, AGarbledNameIsLoggedShortAndPrintable) {
    bbsfiles::ScratchDir dir{"charset"};
    // A local session still has an unknown name logged, so no connection is needed here.
    linktest::ResetDoor(true);
    Set(session.configRa, configra::logFileName, dir.File("TAVO.LOG"));
    setenv("TAVO_CALLER_CHARSET", "\x1b[2J\x01very-long-name-of-no-charset-at-all", 1);
    ChooseCallerCharset();
    // There is no fixture to tidy up in this test, so the variable is removed by hand before the
    // next one runs.
    unsetenv("TAVO_CALLER_CHARSET");
    std::string log = bbsfiles::ReadTextFile(dir.File("TAVO.LOG"));
    // The escape and the 0x01 each become a question mark, and the name is cut after 20
    // characters: five for ?[2J? and fifteen for very-long-name-, followed by three dots.
    EXPECT_NE(log.find("Unknown caller charset ?[2J?very-long-name-..., using CP437"),
              std::string::npos)
        << log;
    linktest::ResetDoor(false);
}

}  // namespace
