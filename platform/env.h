// The environment as the door reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
std::optional<std::string> GetEnv(std::string_view name);
}  // namespace platform
