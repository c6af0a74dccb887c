// The calls the sysop's supervision (hot keys, status line, session watch) makes
// to the door above it. Start-up fills this table once, at load, in
// door/layer_hooks.cpp. Ending the program and log lines go through the console's
// hooks, running a program through the texts'.
#pragma once

#include <cstdint>

struct SupervisionHooks {
    // The exit handler has run: the program is on its way out.
    bool (*exitHandlerRan)() = nullptr;
    // The sysop's paging status in the node's files.
    void (*setPageStatus)(std::uint8_t value) = nullptr;
    bool (*sysopPageable)() = nullptr;
    // A new security level and the limits CONFIG.RA gives it.
    void (*applySecurityLimits)(std::uint16_t newLevel) = nullptr;
};
extern SupervisionHooks supervisionHooks;
