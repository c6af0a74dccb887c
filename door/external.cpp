/*
 * Expands a command line in which asterisk codes stand for facts of the call, splits it into
 * program and parameters, and runs it through a hook or directly. The call is set aside meanwhile:
 * the clock pauses, the exit information goes out to its file, and the caller's link closes unless
 * the line asks to keep it. Afterwards the session is taken up again and the file read back, so
 * that changes the program made there reach the door.
 */
#include "door/external.h"

#include <optional>

#include "console/fossil.h"
#include "console/key_input.h"
#include "door/drop_files.h"
#include "door/node_files.h"
#include "door/startup.h"
#include "platform/files/files.h"
#include "platform/process/env.h"
#include "platform/process/process.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "supervision/status_line.h"
#include "util/text.h"

namespace {

constexpr std::size_t kMaxReplacement = 40;

std::string CommandInterpreter() {
    if (auto comspec = platform::GetEnv("COMSPEC")) return *comspec;
    if (auto shell = platform::GetEnv("SHELL")) return *shell;
    return "/bin/sh";
}

// A negative value goes in as "0", so -1 never puts a minus sign into the command line.
std::string NumberText(std::int32_t value) {
    return value < 0 ? "0" : IntToText(value);
}

// The text a code letter (already upper-cased) stands for, or nothing when the
// letter is not a code. Flags of the command are noted on the way.
std::optional<std::string> CodeReplacement(char code, ExternalCommand& cmd) {
    switch (code) {
        case 'B':
            return NumberText(Get(session.exitInfo, exitinfo::baudRate));
        case 'C':
            return CommandInterpreter();
        case 'F':
            return CallerFirstName();
        case 'L':
            return CallerLastName();
        case 'G':
            return std::string(session.ansiEnabled ? "1" : "0");
        case 'N':
            return NumberText(session.nodeNumber);
        case 'P':
            return NumberText(session.comPort);
        case 'R':
            return NumberText(Get(session.exitInfo, exitinfo::userRecordNumber));
        case 'T':
            return NumberText(Get(session.exitInfo, exitinfo::timeLimit));
        case 'H':
            // An empty text is still a replacement: the code vanishes from the line and only the
            // flag remains.
            cmd.keepPort = true;
            return std::string();
        case 'M':
            cmd.useHook = true;
            return std::string();
        case '#':
            cmd.clearChat = true;
            return std::string();
        case '!':
        case '0':
        case '1':
        case 'A':
        case 'D':
            return std::string();
        default:
            // Unlike an empty text, this leaves the asterisk and its letter in the line as typed.
            return std::nullopt;
    }
}

bool ProgramIsCallerText(const ExternalCommand& cmd, const CommandSplit& split) {
    for (auto [first, last] : cmd.callerText) {
        // Half-open ranges: with the program at [0,4), a name at [5,9) is only an argument, but
        // one at [2,4) already counts, though it is just part of the program.
        if (first < split.programEnd && last > split.programStart) return true;
    }
    return false;
}

}  // namespace

ExternalCommand SubstituteCommandCodes(std::string_view commandLine) {
    ExternalCommand cmd;
    std::string& s = cmd.line;
    s = CutTo(commandLine, kMaxText);
    std::size_t pos = 0;  // the walk stops at the last character: a code needs one after it
    while (pos + 1 < s.size()) {
        if (s[pos] == '*') {
            char code = UpCaseChar(s[pos + 1]);
            if (auto replacement = CodeReplacement(code, cmd)) {
                std::string text = CutTo(*replacement, kMaxReplacement);
                // With node 3, "ed *N x" becomes "ed 3 x" and the walk goes on at position 4.
                s.erase(pos, 2);
                s.insert(pos, text);
                s = CutTo(s, kMaxText);
                // The cut may take off the end of the new text, so the noted range stops where the
                // line does.
                std::size_t end = pos + text.size() < s.size() ? pos + text.size() : s.size();
                if ((code == 'F' || code == 'L') && end > pos)
                    cmd.callerText.emplace_back(pos, end);
                // Stepping over the inserted text keeps an asterisk in a caller's name from being
                // read as a code. Later edits lie further right, so ranges already noted stay
                // valid.
                pos += text.size();
                continue;
            }
        }
        ++pos;
    }
    return cmd;
}

// "  ed a b" gives the program "ed" at [2,4) and the parameters "a b". A blank line gives an empty
// program.
CommandSplit SplitCommandLine(std::string_view line) {
    CommandSplit split;
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    split.programStart = i;
    std::size_t space = line.find(' ', i);
    if (space == std::string_view::npos) {
        split.program = std::string(line.substr(i));
        split.programEnd = line.size();
    } else {
        split.program = std::string(line.substr(i, space - i));
        split.programEnd = space;
        split.params = std::string(line.substr(space + 1));
    }
    return split;
}

void RunExternal(std::string_view commandLine) {
    ExternalCommand cmd = SubstituteCommandCodes(commandLine);

    bool wasPaused = session.clockPaused;
    session.clockPaused = true;
    // Written before the blank status page is shown, so the file keeps the page the sysop chose.
    WriteExitInfo();
    ShowStatusPage(10);

    std::string here = platform::CurrentDirectory();
    if (!session.startDir.empty()) platform::ChangeDirectory(session.startDir);

    CommandSplit split = SplitCommandLine(cmd.line);
    RewriteUserOnEntry();
    // Memory resizing has no counterpart here.
    if (!cmd.keepPort) FossilDeinit();

    // *M with no hook installed falls through to a direct start. When the caller's name reaches
    // into the program, that start is skipped, but the steps below still run.
    if (cmd.useHook && session.externalRunHook) {
        session.externalRunHook(split.program, split.params);
    } else if (!ProgramIsCallerText(cmd, split)) {
        // No shell in between: the parameters become arguments as they stand.
        int keepFd =
            cmd.keepPort && !session.localMode ? platform::InheritedLinkFd(session.comPort) : -1;
        platform::RunProgram(split.program, platform::SplitArguments(split.params), keepFd);
    }

    if (!cmd.keepPort) OpenCallerLink();

    // The program's ticks are absorbed while the clock is still paused.
    CountTicks();
    keyInput.idleTicks = 0;
    keyInput.idleTicksChecked = 0;

    platform::ChangeDirectory(here);
    if (session.exitInfoRead) ReadExitInfo();
    // Has to follow the read above, which would otherwise bring the old flag back.
    if (cmd.clearChat) Set(session.exitInfo, exitinfo::wantChat, false);
    ShowStatusPage(Get(session.exitInfo, exitinfo::statusLinePage) + 10);
    session.clockPaused = wasPaused;
    RewriteUserOnEntry();
}
