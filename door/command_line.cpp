/*
 * Turns argv into the global settings, or into a text and an exit code. One table of options
 * drives both the parser and the help text, so a new row there serves both. Parsing fills a local
 * result and touches no global; only the Run outcome is moved into the global, and the link is
 * then handed to the platform layer. The other outcomes print and end the process.
 */
#include "door/command_line.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "platform/link.h"
#include "texts/control_codes.h"

CommandLine commandLine;

namespace {

enum class Takes { Nothing, Value };

struct OptionSpec {
    std::string_view name;
    Takes takes;
    std::string_view valueName;  // shown in the help text
    std::string_view help;
    // A plain function pointer, so the table's lambdas may capture nothing; they copy the value
    // into the result, which then no longer depends on argv.
    void (*apply)(CommandLineResult& result, std::string_view value);
};

// One line per option: the parser and the help text both read this table.
constexpr OptionSpec kOptions[] = {
    {"--link", Takes::Value, "VALUE",
     "the caller's link, as TAVO_COM1 takes it (tcp:HOST:PORT, unix:PATH, fd:N, telnet:N, "
     "stdio, a device)",
     [](CommandLineResult& r, std::string_view v) { r.values.link = std::string(v); }},
    {"--charset", Takes::Value, "NAME",
     "the caller's character set: CP437, UTF-8 or auto (over TAVO_CALLER_CHARSET)",
     [](CommandLineResult& r, std::string_view v) { r.values.charset = std::string(v); }},
    {"--real-names", Takes::Nothing, "",
     "call the caller by the real name in DOOR32.SYS or DOOR.SYS, not the alias",
     [](CommandLineResult& r, std::string_view) { r.values.realNames = true; }},
    {"--help", Takes::Nothing, "", "show this text",
     [](CommandLineResult& r, std::string_view) { r.action = CommandLineAction::Help; }},
    {"--version", Takes::Nothing, "", "show the version",
     [](CommandLineResult& r, std::string_view) { r.action = CommandLineAction::Version; }},
};

// Matches the whole name exactly, case included, and gives null for an unknown one; abbreviations
// are not accepted.
const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Starts from a fresh result, so settings read before the error are dropped.
CommandLineResult Failure(std::string message) {
    CommandLineResult r;
    r.action = CommandLineAction::Error;
    r.error = "fortuinv: " + std::move(message) + " (fortuinv --help shows the usage)";
    return r;
}

// An argument shown in an error line: control bytes from a BBS's command line
// must not reach the sysop's terminal as they are.
std::string Shown(std::string_view arg) {
    // Counts bytes of the argument before cleaning: one of 81 bytes shows its first 80 and then
    // "...".
    constexpr std::size_t kShown = 80;
    return WithoutControlChars(arg.substr(0, kShown)) + (arg.size() > kShown ? "..." : "");
}

}  // namespace

// Goes left to right and stops at the first error. A repeated option overwrites the earlier value.
CommandLineResult ParseCommandLine(const std::vector<std::string_view>& args) {
    CommandLineResult result;
    bool havePath = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A lone "-" counts as a path, as does everything after "--": "-- -x" gives the path "-x",
        // and a second "--" would be a path too.
        bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!looksLikeOption) {
            if (havePath) return Failure("more than one drop file given: '" + Shown(arg) + "'");
            if (arg.empty()) return Failure("an empty drop file path");
            result.values.dropFilePath = std::string(arg);
            havePath = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Splits at the first "=", so "--link=a=b" gives the value "a=b". An argument with a
        // single dash is looked up whole.
        if (std::size_t eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const OptionSpec* option = FindOption(name);
        if (!option) return Failure("unknown option '" + Shown(name) + "'");
        std::string_view value;
        if (option->takes == Takes::Value) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // Takes the next argument whatever it looks like and steps past it: "--link
                // --help" sets the link to "--help" and shows no help.
                value = args[++i];
            } else {
                return Failure("option '" + std::string(option->name) + "' needs a value");
            }
            // Catches both "--link=" and an empty next argument, since an empty string in the
            // settings means none given.
            if (value.empty())
                return Failure("option '" + std::string(option->name) + "' needs a value");
        } else if (inlineValue) {
            return Failure("option '" + std::string(option->name) + "' takes no value");
        }
        // Help and version only set the action; parsing goes on, so a later bad argument still
        // turns the result into an error.
        option->apply(result, value);
    }
    return result;
}

std::string CommandLineHelpText() {
    std::string text =
        "Usage: fortuinv [OPTION]... [DROPFILE | DIRECTORY]\n"
        "Fortuinvenster, a scratch-card game door. It finds its BBS by the files in the\n"
        "start directory: RemoteAccess's CONFIG.RA first, then DOOR32.SYS or DOOR.SYS,\n"
        "or the DROPFILE named here (or the one in DIRECTORY).\n"
        "\n";
    for (const OptionSpec& option : kOptions) {
        std::string left = "  ";
        left += option.name;
        if (option.takes == Takes::Value) {
            left += ' ';
            left += option.valueName;
        }
        // Help texts start at column 20: "  --link VALUE" is 14 characters and gets 6 spaces. A
        // left part of 20 or more gets two spaces instead, so the two never touch.
        if (left.size() < 20)
            left.resize(20, ' ');
        else
            left += "  ";
        text += left + std::string(option.help) + "\n";
    }
    return text;
}

std::string VersionText() {
    return "Fortuinvenster V1.00, a door made with TAVO v3.00\n";
}

void TakeCommandLine(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CommandLineResult result = ParseCommandLine(args);
    switch (result.action) {
        case CommandLineAction::Run:
            // The move comes first because the next line reads the link from the global.
            commandLine = std::move(result.values);
            platform::SetCommandLineLink(commandLine.link);
            return;
        case CommandLineAction::Help:
            std::cout << CommandLineHelpText() << std::flush;
            std::exit(0);
        case CommandLineAction::Version:
            std::cout << VersionText() << std::flush;
            std::exit(0);
        case CommandLineAction::Error:
            std::cerr << result.error << "\n" << std::flush;
            std::exit(2);
    }
}
