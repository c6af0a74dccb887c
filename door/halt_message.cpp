#include "door/halt_message.h"

#include <iostream>
#include <string>

#include "door/bbs_log.h"
#include "door/exit.h"
#include "door/session.h"
#include "platform/standard_error.h"
#include "texts/control_codes.h"

namespace {

// The message's lines as the log takes them: without the square that starts a
// halt line, the blanks around it, the line ends and the bells.
void LogHaltLines(std::string_view text) {
    std::string line;
    auto endLine = [&] {
        std::size_t start = line.find_first_not_of(" \xFE");
        if (start != std::string::npos) {
            std::size_t end = line.find_last_not_of(' ');
            LogLine(line.substr(start, end + 1 - start));
        }
        line.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            endLine();
        } else if (c != '\a') {
            line += c;
        }
    }
    endLine();
}

}  // namespace

void ShowHaltMessage(std::string_view text) {
    std::cout << text << std::flush;
    platform::ReportOnStandardError(text);
}

void ReportHaltReason(std::string_view reason) {
    if (reason.empty()) return;
    std::string line = WithoutControlChars(reason);
    platform::WarnOnStandardError("fortuinv: " + line + "\n");
    LogLine(line);
}

void HaltAtStartUp(std::string_view text, std::string_view reason) {
    ShowHaltMessage(text);
    // The BBS type table's entries past 0 are the BBSes other than RemoteAccess;
    // bbsIndex names the one asked when the halt came.
    bool otherBbs = session.bbsIndex > 0;
    if (otherBbs) LogHaltLines(text);
    ReportHaltReason(reason);
    if (!otherBbs) EndProgram(0);
    EndLeavingDropFile(1);
}
