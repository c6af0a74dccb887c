// Each program's help and version, as a sysop types them, against its manual
// page: -h and -V say what --help and --version say, every help line fits an
// 80-column terminal, every option of the help is in the page, and the pages
// and the systemd units pass the tools that check them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/bbs_files.h"
#include "support/door_process.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();

struct Program {
    const char* name;
    const char* page;  // under man/
};
const Program kPrograms[] = {
    {"fortuinv", "fortuinv.6"},
    {"fortuinv-watch", "fortuinv-watch.1"},
    {"serve-door", "serve-door.1"},
    {"make-sample-node", "make-sample-node.1"},
};

std::string PathOf(const char* name) {
    return std::string(name) == "fortuinv" ? doorproc::FortuinvPath() : doorproc::ToolPath(name);
}

// Runs the program with one argument, standard error on standard output.
bbsfiles::ChildRun RunWith(const std::string& path, const char* arg) {
    return bbsfiles::RunInChild([&] {
        ::dup2(1, 2);
        ::execl(path.c_str(), path.c_str(), arg, static_cast<char*>(nullptr));
        ::_exit(127);
    });
}

// The page's text with the roff escapes that matter for option names undone:
// "\-" is a hyphen, "\fB" and the like change only the font, "\c" joins.
std::string PageText(const fs::path& page) {
    std::ifstream in(page);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    s = std::regex_replace(s, std::regex(R"(\\f[BIRP])"), "");
    s = std::regex_replace(s, std::regex(R"(\\-)"), "-");
    s = std::regex_replace(s, std::regex(R"(\\c)"), "");
    return s;
}

// UTF-8 characters, not bytes.
std::size_t Columns(const std::string& line) {
    std::size_t n = 0;
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ManualPages, HelpAndVersionInShortAndLongFormAndEveryOptionInThePage) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string path = PathOf(p.name);
        bbsfiles::ChildRun help = RunWith(path, "--help");
        bbsfiles::ChildRun shortHelp = RunWith(path, "-h");
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(shortHelp.exitCode, 0);
        EXPECT_EQ(shortHelp.output, help.output);
        bbsfiles::ChildRun version = RunWith(path, "--version");
        bbsfiles::ChildRun shortVersion = RunWith(path, "-V");
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(shortVersion.output, version.output);
        EXPECT_NE(version.output.find(" 1.0.0"), std::string::npos) << version.output;
        EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1);

        std::istringstream lines(help.output);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(Columns(line), 80u) << line;
        }

        const std::string page = PageText(kSourceDir / "man" / p.page);
        ASSERT_FALSE(page.empty()) << p.page;
        std::set<std::string> options;
        const std::regex option(R"((^|[\s\[|(])(--?[A-Za-z][A-Za-z0-9-]*))");
        for (std::sregex_iterator it(help.output.begin(), help.output.end(), option), end;
             it != end; ++it) {
            options.insert((*it)[2].str());
        }
        EXPECT_GE(options.size(), 3u);
        for (const std::string& o : options) {
            const std::regex inPage("(^|[^A-Za-z0-9-])" + o + "([^A-Za-z0-9-]|$)");
            EXPECT_TRUE(std::regex_search(page, inPage)) << o << " is not in " << p.page;
        }
    }
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ManualPages, RenderWithoutAWarning) {
    if (!Have("groff")) GTEST_SKIP() << "groff is not installed";
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.page);
        std::string page = (kSourceDir / "man" / p.page).string();
        bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
            ::dup2(1, 2);
            ::execlp("groff", "groff", "-man", "-ww", "-z", page.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
    }
}

// The units as shipped, their serve-door the one just built.
TEST(SystemdUnits, PassSystemdAnalyzeVerify) {
    if (!Have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    doorproc::ScratchNode scratch;
    ASSERT_TRUE(scratch.ok);
    const fs::path dir = scratch.dir + "units";
    fs::create_directories(dir);
    for (const char* unit : {"fortuinv-telnet.socket", "fortuinv-telnet@.service"}) {
        std::ifstream in(kSourceDir / "contrib/systemd" / unit);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = std::regex_replace(text.str(), std::regex("/usr/bin/serve-door"),
                                           doorproc::ToolPath("serve-door"));
        if (std::string(unit).ends_with(".service")) {
            ASSERT_NE(s.find(doorproc::ToolPath("serve-door")), std::string::npos)
                << "the service starts no /usr/bin/serve-door";
        }
        std::ofstream(dir / unit) << s;
    }
    std::string socket = (dir / "fortuinv-telnet.socket").string();
    std::string service = (dir / "fortuinv-telnet@.service").string();
    bbsfiles::ChildRun run = bbsfiles::RunInChild([&] {
        ::dup2(1, 2);
        ::execlp("systemd-analyze", "systemd-analyze", "verify", socket.c_str(), service.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

}  // namespace
