/*
 * Reads environment variables as owned copies, telling an unset one from an empty one, and derives
 * from them whether the locale uses UTF-8.
 */
#include "platform/process/env.h"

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
    return std::string(value);
}

bool LocaleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::optional<std::string> v = GetEnv(name);
        if (!v || v->empty()) continue;
        std::string lower;
        for (char c : *v) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        // The first non-empty variable decides alone: LC_ALL=C gives false even when LANG is
        // en_US.UTF-8.
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

}  // namespace platform
