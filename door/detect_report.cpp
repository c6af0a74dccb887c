/*
 * Builds the account of a failed detection from the start directory, TAVOOPT, the RA variable and
 * the command line, and sends it to standard error. WhereTheDoorLooked composes the text, with
 * each path passing through Shown on its way in; ReportWhereTheDoorLooked adds the line ends and
 * does the output.
 */
#include "door/detect_report.h"

#include <optional>

#include "door/command_line.h"
#include "platform/files/files.h"
#include "platform/process/env.h"
#include "platform/process/standard_error.h"
#include "records/session.h"
#include "texts/control_codes.h"

namespace {

// A path from the environment or the command line, shown without the control
// characters that would work on the sysop's terminal.
std::string Shown(const std::string& path) {
    return WithoutControlChars(path);
}

}  // namespace

std::vector<std::string> WhereTheDoorLooked() {
    std::vector<std::string> lines;
    const std::string start = Shown(session.startDir);
    // A substring match: NORA counts wherever it stands in the options.
    if (session.doorOptions.find("NORA") != std::string::npos) {
        lines.push_back("fortuinv: CONFIG.RA was not looked for: TAVOOPT holds NORA");
    } else {
        std::optional<std::string> ra = platform::GetEnv("RA");
        // An RA that exists but is empty gets the same wording as one that is absent.
        lines.push_back("fortuinv: looked for CONFIG.RA in the start directory " + start +
                        (ra && !ra->empty() ? " and in RA=" + Shown(*ra) : "; RA is not set"));
    }
    const std::string& given = commandLine.dropFilePath;
    if (given.empty()) {
        lines.push_back("fortuinv: looked for DOOR32.SYS and DOOR.SYS in the start directory " +
                        start + "; no argument named a drop file");
    } else {
        lines.push_back("fortuinv: looked for DOOR32.SYS and DOOR.SYS at the argument " +
                        Shown(platform::FullPath(given)));
    }
    return lines;
}

void ReportWhereTheDoorLooked() {
    for (const std::string& line : WhereTheDoorLooked()) {
        platform::WarnOnStandardError(line + "\n");
    }
}
