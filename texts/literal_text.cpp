// Text from outside (a caller's name, a name read from a shared file) made to
// show as the characters it holds.
#include <string>
#include <string_view>

#include "texts/control_codes.h"
#include "texts/control_codes_internal.h"

using codes::IsControlChar;
using codes::kBackquote;

std::string WithoutControlChars(std::string_view outside) {
    std::string shown(outside);
    for (char& ch : shown) {
        if (IsControlChar(ch)) ch = kShownForControl;
    }
    return shown;
}

std::string LiteralText(std::string_view outside) {
    std::string shown;
    shown.reserve(outside.size());
    for (char ch : outside) {
        if (IsControlChar(ch)) {
            shown += kShownForControl;
        } else if (ch == kBackquote && BackquoteCodes) {
            shown += "``";
        } else {
            shown += ch;
        }
    }
    return shown;
}
