// The calls the texts make to the layers above them (supervision, door). Start-up
// fills this table once, at load, in door/layer_hooks.cpp.
#pragma once

#include <string_view>

struct TextHooks {
    // Runs a program for Ctrl-X and the sysop's function keys (door/external).
    void (*runExternal)(std::string_view commandLine) = nullptr;
};
extern TextHooks textHooks;
