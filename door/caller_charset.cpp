#include "door/caller_charset.h"

#include <optional>
#include <string>

#include "console/fossil.h"
#include "door/bbs_log.h"
#include "door/command_line.h"
#include "platform/link/caller_charset.h"
#include "platform/link/charset_probe.h"
#include "platform/link/link.h"
#include "platform/process/env.h"
#include "records/session.h"

namespace {

// The name as the log shows it: whatever the BBS or the environment passed,
// never a control code and never a whole line of it.
std::string ForLog(std::string_view name) {
    constexpr std::size_t kShown = 20;
    std::string shown;
    for (char c : name.substr(0, kShown)) {
        auto b = static_cast<unsigned char>(c);
        shown += b >= 0x20 && b < 0x7F ? c : '?';
    }
    if (name.size() > kShown) shown += "...";
    return shown;
}

std::optional<std::string> RequestedName() {
    if (!commandLine.charset.empty()) return commandLine.charset;
    return platform::GetEnv("TAVO_CALLER_CHARSET");
}

}  // namespace

void ChooseCallerCharset() {
    platform::SetCallerCharset(platform::CallerCharset::Cp437);
    std::optional<std::string> name = RequestedName();
    if (!name) return;
    std::optional<platform::CharsetRequest> request = platform::ParseCharsetName(*name);
    if (!request) {
        LogLine("Unknown caller charset " + ForLog(*name) + ", using CP437");
        return;
    }
    // An AVATAR terminal is a code-page-437 terminal; a local session has no link.
    bool remote = !session.localMode && CurrentComPort() != kNoPort && platform::LinkIsOpen();
    if (!remote || session.avatarEnabled || *request == platform::CharsetRequest::Cp437) return;
    if (*request == platform::CharsetRequest::Utf8) {
        platform::SetCallerCharset(platform::CallerCharset::Utf8);
        return;
    }
    platform::SetCallerCharset(platform::ProbeCallerCharset());
}
