// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

#include <cstdint>
#include <string_view>

// 1-10 shows that page unless it is already shown; 11-20 redraws page n - 10 always.
void ShowStatusPage(int n);
std::uint8_t CallerAge();

// The colours from CONFIG.RA: foreground + 16 x background; the wants-chat
// marker with the blink bit.
std::uint8_t StatusLineColour();
std::uint8_t WantsChatColour();

// The two lines of page 9.
extern const std::string_view statusHelpLine1;
extern const std::string_view statusHelpLine2;
