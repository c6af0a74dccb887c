// Framework texts by RemoteAccess language text number.
#pragma once

#include <cstdint>
#include <string>

// From the open .RAL file when it has a usable entry, else the built-in English text.
std::string PromptText(std::uint16_t number);
// The same text without its colour code, for places that show no colours
// (dates in the log and on the status line).
std::string PlainPromptText(std::uint16_t number);
// The built-in English text, empty when the number has none.
std::string DefaultPromptText(std::uint16_t number);
// Framework switch, on from the start.
extern bool ColourPromptTexts;
