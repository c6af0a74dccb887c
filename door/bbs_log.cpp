#include "door/bbs_log.h"

#include <string>

#include "door/halt_message.h"
#include "door/session.h"
#include "platform/files.h"
#include "texts/dates.h"
#include "util/text.h"

namespace {

// The configured name in upper case with the first "*N" standing for the node.
std::string LogFileName() {
    std::string name = UpCaseText(Get(session.configRa, configra::logFileName));
    std::size_t mark = name.find("*N");
    if (mark != std::string::npos) name.replace(mark, 2, IntToText(session.nodeNumber));
    return name;
}

}  // namespace

void LogLine(std::string_view message) {
    std::string name = LogFileName();
    // No name names no file (under DOS it would have been standard output).
    if (name.empty()) return;

    bool datedStyle = Get(session.configRa, configra::logStyle) == 0;
    std::string line = "> ";
    if (datedStyle) line += CutTo(FormatDate(DateNow(), 4), 6) + " ";
    line += TimeNow(true) + " ";
    if (datedStyle) {
        line += "RA" + PadLeftWith(IntToText(session.nodeNumber), 2, '0') + " ";
    } else {
        line += " ";
    }
    line += CutTo(message, kMaxText);
    line += "\r\n";

    // One write for the whole line, so lines of other nodes appending to the
    // same log cannot land inside it. A log held elsewhere loses the line.
    platform::DosFile file;
    if (platform::AppendFile(file, name, platform::Share::Compat) != platform::kDosOk) return;
    platform::WriteBlock(file, line.data(), line.size());
    platform::CloseFile(file);
}

void LogWrittenInPlace(std::string_view path) {
    LogLine("Wrote " + std::string(path) + " in place: its directory takes no new file.");
}

void ReportKeptWhole(std::string_view path) {
    std::string line = "Cannot write " + std::string(path) +
                       " whole: no new file fits beside it and the new text is of another "
                       "length, so the old file is kept as it was.";
    ShowHaltMessage(" \xFE " + line + "\r\n");
    LogLine(line);
}
