/*
 * Defines the shared session object and turns flag bytes and the caller's name into text, leaving
 * the record unchanged.
 */
#include "records/session.h"

SessionRecord session;

std::string FlagSetText(std::uint8_t flags) {
    std::string text;
    // The lowest bit comes first: 5 gives "X-X-----".
    for (int bit = 0; bit < 8; ++bit) text += (flags & (1 << bit)) ? 'X' : '-';
    return text;
}

std::string CallerFirstName() {
    std::string name = Get(session.exitInfo, exitinfo::userName);
    auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(0, space);
}

std::string CallerLastName() {
    std::string name = Get(session.exitInfo, exitinfo::userName);
    auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}
