// RemoteAccess dates (MM-DD-YY) and times (HH:MM).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

// Where DateNow and TimeNow read the date and time of day; platform::LocalNow
// unless a test sets a fixed clock.
extern platform::DateTime (*dateTimeSource)();

std::string DateNow();
std::string TimeNow(bool withSeconds = false, bool withHundredths = false);
// format 0 means the caller's own date format; "Invalid  " for a bad date.
std::string FormatDate(std::string_view storedDate, std::uint8_t format);
