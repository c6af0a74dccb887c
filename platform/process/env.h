// The environment as the door reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
std::optional<std::string> GetEnv(std::string_view name);
// The locale's character set is UTF-8 (by LC_ALL, LC_CTYPE or LANG, the first one set).
bool LocaleIsUtf8();
}  // namespace platform
