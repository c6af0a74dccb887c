#include "door/drop_file_check.h"

#include "util/text.h"

namespace {

constexpr std::size_t kShownMax = 20;  // of the wrong line, in the message

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsComPort(const std::string& line) {
    std::string up = UpCaseText(line);
    // COM1: has five characters, and the substring takes the one between COM and the colon; COM:
    // alone is too short.
    return up.size() > 4 && up.starts_with("COM") && up.back() == ':' &&
           IsDigits(std::string_view(up).substr(3, up.size() - 4));
}

std::string LineOne(const DropFileLines& content) {
    if (content.lines.empty()) return "line 1 is missing";
    std::string text = DropFileText(content, 1);
    if (text.size() > kShownMax) text = text.substr(0, kShownMax) + "...";
    return "line 1 (" + text + ")";
}

}  // namespace

std::string DropFileLineWrong(DropFileKind kind, const DropFileLines& content) {
    std::string first = DropFileText(content, 1);
    if (kind == DropFileKind::DoorSys) {
        if (IsComPort(first)) return {};
        return content.lines.empty() ? LineOne(content) : LineOne(content) + " is not COMn:";
    }
    // Compared as text: 01 is refused, though DropFileNumber would read it as 1.
    if (first == "0" || first == "1" || first == "2") return {};
    return content.lines.empty() ? LineOne(content) : LineOne(content) + " is not 0, 1 or 2";
}
