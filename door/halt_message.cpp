/*
 * Prints a closing message locally, flushed before the standard-error report follows.
 */
#include "door/halt_message.h"

#include <iostream>

#include "platform/standard_error.h"

void ShowHaltMessage(std::string_view text) {
    std::cout << text << std::flush;
    platform::ReportOnStandardError(text);
}
