// Synchronet. It writes DOOR32.SYS (its name on line 4, and SBBSNODE set in the
// door's environment). A socket door gets bytes the BBS has already taken the
// telnet protocol out of, and the BBS escapes the door's output itself, so the
// socket is fd:N. The minutes won go back in MODUSER.DAT beside the drop file:
// Synchronet adds line 9 to the caller's minute bank ("Minute Adjustment") and
// leaves everything whose line is empty as it was.
#include <iostream>

#include "door/bbs_log.h"
#include "door/bbs_types.h"
#include "door/door32_sys.h"
#include "door/drop_file_place.h"
#include "platform/env.h"
#include "platform/files.h"

namespace {

// Whether a MODUSER.DAT lay beside the drop file when the call began: one that
// appears later is another door's or the BBS's, and is not written over.
bool modUserThereAtStart = false;

std::string ModUserPath() {
    return LocateDropFile().dir + "MODUSER.DAT";
}

bool DetectSynchronet() {
    if (!FoundDoor32()) return false;
    if (!Door32IdHas("Synchronet") && !platform::GetEnv("SBBSNODE")) return false;
    TakeDoor32(Door32TimeUnit::Minutes, Door32Socket::Plain);
    modUserThereAtStart = platform::FileExists(ModUserPath());
    return true;
}

// Line 1 the credit adjustment, lines 2 to 8 empty (level, flags, exemptions,
// restrictions, expiry unchanged), line 9 the minutes.
std::string ModUserText(std::int32_t minutes) {
    std::string text = "0\r\n";
    for (int line = 2; line <= 8; ++line) text += "\r\n";
    return text + std::to_string(minutes) + "\r\n";
}

void WriteBackSynchronet() {
    std::int32_t net = NetMinutesWon();
    if (net == 0) return;
    std::string text = ModUserText(net);
    std::string path = ModUserPath();
    std::string shown = platform::FullPath(path);
    if (!modUserThereAtStart && platform::FileExists(path)) {
        LogLine(shown + " appeared during the call and is kept: the minutes won (" +
                std::to_string(net) + ") do not go back.");
        return;
    }
    // Made only where nothing is, so that one written meanwhile is never replaced.
    int rc = modUserThereAtStart ? platform::ReplaceFile(path, text.data(), text.size())
                                 : platform::CreateNewFile(path, text.data(), text.size());
    if (rc == platform::kDosDiskFull) return ReportKeptWhole(shown);
    if (rc != platform::kDosOk) {
        std::string line = "Cannot write " + shown + ": the minutes won do not go back.";
        std::cerr << "fortuinv: " << line << "\n";
        LogLine(line);
    }
}

}  // namespace

BbsTypeEntry SynchronetBbsType() {
    return {DetectSynchronet, WriteBackSynchronet, "Synchronet"};
}
