/*
 * Feeds argument lists to ParseCommandLine and checks the result it returns: an action, plus
 * either the parsed values or one error line. A single parameterised test walks the table, and the
 * action decides which parts of the result are compared. The rows fix the grammar: how options
 * take values, what counts as a path, and which mistakes are errors. A separate test looks at the
 * help and version texts.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct ParseCase {
    const char* name;
    // Views of string literals, which last for the whole program, so the copies of a case made by
    // the test framework stay valid.
    std::vector<std::string_view> args;
    CommandLineAction action;
    std::string dropFilePath;
    std::string link;
    std::string errorPart;  // a piece of the error line, for the Error cases
    // Defaulted so that rows which give no charset can leave it out; they then expect an empty
    // one.
    std::string charset = "";
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, GivesTheActionTheValuesOrOneErrorLine) {
    const ParseCase& c = GetParam();
    CommandLineResult r = ParseCommandLine(c.args);
    EXPECT_EQ(r.action, c.action);
    if (c.action == CommandLineAction::Error) {
        // The row gives just the telling part of the message. The two checks after it hold for
        // every error: one line without a newline, starting with the program's name.
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        EXPECT_TRUE(r.error.starts_with("fortuinv: ")) << r.error;
        // On an error the values are not compared, so the empty strings in those rows say nothing
        // about what the parser left there.
        return;
    }
    // Help and version stop here for the same reason: the row with x before --version leaves its
    // path empty although one was given.
    if (c.action != CommandLineAction::Run) return;
    EXPECT_EQ(r.values.dropFilePath, c.dropFilePath);
    EXPECT_EQ(r.values.link, c.link);
    EXPECT_EQ(r.values.charset, c.charset);
}

// A repeated --link is accepted and the last one counts, while a second path is an error. A lone
// dash is a path, and after a double dash even --odd-name is one. An option that needs a value
// rejects an empty one, so --link= fails just as --link does. Unknown options are reported without
// their value, --node=3 as --node, and an escape byte in the name appears as a question mark.
INSTANTIATE_TEST_SUITE_P(
    Door, CommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing", {}, CommandLineAction::Run, "", "", ""},
        ParseCase{"DropFile",
                  {"/sbbs/node1/DOOR32.SYS"},
                  CommandLineAction::Run,
                  "/sbbs/node1/DOOR32.SYS",
                  "",
                  ""},
        ParseCase{"LinkThenPath",
                  {"--link", "tcp:127.0.0.1:7000", "/bbs/n1"},
                  CommandLineAction::Run,
                  "/bbs/n1",
                  "tcp:127.0.0.1:7000",
                  ""},
        ParseCase{"PathThenLink",
                  {"/bbs/n1", "--link", "fd:5"},
                  CommandLineAction::Run,
                  "/bbs/n1",
                  "fd:5",
                  ""},
        ParseCase{"LinkWithEquals", {"--link=stdio"}, CommandLineAction::Run, "", "stdio", ""},
        ParseCase{"LastLinkCounts",
                  {"--link", "fd:4", "--link", "fd:5"},
                  CommandLineAction::Run,
                  "",
                  "fd:5",
                  ""},
        ParseCase{"CharsetBesideThePath",
                  {"/bbs/n1", "--charset", "UTF-8"},
                  CommandLineAction::Run,
                  "/bbs/n1",
                  "",
                  "",
                  "UTF-8"},
        ParseCase{
            "CharsetWithEquals", {"--charset=auto"}, CommandLineAction::Run, "", "", "", "auto"},
        // Whether a name is known is the start-up's to judge: it logs and goes on.
        ParseCase{"UnknownCharsetIsStillTaken",
                  {"--charset", "PETSCII"},
                  CommandLineAction::Run,
                  "",
                  "",
                  "",
                  "PETSCII"},
        ParseCase{"CharsetWithoutValue",
                  {"--charset"},
                  CommandLineAction::Error,
                  "",
                  "",
                  "'--charset' needs a value"},
        ParseCase{"DashIsAPath", {"-"}, CommandLineAction::Run, "-", "", ""},
        ParseCase{"DoubleDashEndsOptions",
                  {"--", "--odd-name"},
                  CommandLineAction::Run,
                  "--odd-name",
                  "",
                  ""},
        ParseCase{"Help", {"--help"}, CommandLineAction::Help, "", "", ""},
        ParseCase{"VersionAfterAPath", {"x", "--version"}, CommandLineAction::Version, "", "", ""},
        ParseCase{"UnknownLong",
                  {"--frobnicate"},
                  CommandLineAction::Error,
                  "",
                  "",
                  "unknown option '--frobnicate'"},
        ParseCase{"UnknownShort", {"-x"}, CommandLineAction::Error, "", "", "unknown option '-x'"},
        ParseCase{"UnknownWithValue",
                  {"--node=3"},
                  CommandLineAction::Error,
                  "",
                  "",
                  "unknown option '--node'"},
        ParseCase{
            "ControlBytesShownSafely", {"--\x1b[2J"}, CommandLineAction::Error, "", "", "'--?[2J'"},
        ParseCase{"LinkWithoutValue",
                  {"--link"},
                  CommandLineAction::Error,
                  "",
                  "",
                  "'--link' needs a value"},
        ParseCase{"LinkWithEmptyValue",
                  {"--link="},
                  CommandLineAction::Error,
                  "",
                  "",
                  "'--link' needs a value"},
        ParseCase{"HelpWithAValue",
                  {"--help=yes"},
                  CommandLineAction::Error,
                  "",
                  "",
                  "'--help' takes no value"},
        ParseCase{
            "TwoPaths", {"a", "b"}, CommandLineAction::Error, "", "", "more than one drop file"},
        ParseCase{"EmptyPath", {""}, CommandLineAction::Error, "", "", "empty drop file path"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CommandLineTexts, HelpNamesEveryOptionAndVersionIsOneLine) {
    std::string help = CommandLineHelpText();
    // The options are searched for together with their value names, so the help must show how each
    // is written and not just mention it.
    for (const char* option :
         {"--link VALUE", "--charset NAME", "--real-names", "--help", "--version", "DROPFILE"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    std::string version = VersionText();
    EXPECT_NE(version.find("Fortuinvenster V1.00"), std::string::npos);
    // The first newline must be the last character, which demands both a closing newline and no
    // other before it.
    EXPECT_EQ(version.find('\n'), version.size() - 1);
}

}  // namespace
