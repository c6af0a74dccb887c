#include "platform/env.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnv(std::string_view name) {
    // getenv wants a terminated name; a name holding '=' or NUL names nothing.
    if (name.empty() || name.find('=') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    // A variable set to nothing gives an empty string; only an unset one gives nullopt.
    return std::string(value);
}

}  // namespace platform
