// The sysop terminal's key sequences as PC keys: a byte-fed state machine with its
// state kept between calls, so a sequence may arrive in any number of pieces.
//
//   Ground --ESC--> Escape --'['--> Csi --'['--> LinuxFn
//                          --'O'--> Ss3
//                          --ESC--> EscapeEscape (an Alt prefix before a sequence)
//
// A lone ESC (or ESC O, which is also Alt-O) can only be told from the start of a
// sequence by time: the caller calls KeyDecoderTimeout when no byte followed within
// the escape time. Sequences that name no PC key are dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/terminal.h"

namespace platform {

enum class KeyDecoderState { Ground, Escape, EscapeEscape, Csi, Ss3, LinuxFn };

inline constexpr std::size_t kKeyDecoderCapacity = 64;

struct KeyDecoder {
    KeyDecoderState state = KeyDecoderState::Ground;
    bool alt = false;           // an extra ESC came before the sequence
    bool sawParameter = false;  // a parameter byte came after ESC [ or ESC O
    bool malformed = false;     // the sequence can name no key; drop it at its end
    int paramCount = 0;         // numbers seen so far (at most two are kept)
    int params[2] = {0, 0};
    PcKey keys[kKeyDecoderCapacity];  // decoded keys, a ring
    std::size_t first = 0, count = 0;
};

void KeyDecoderFeed(KeyDecoder& d, std::uint8_t byte);
// No further byte came within the escape time: settle what is pending.
void KeyDecoderTimeout(KeyDecoder& d);
// True while bytes of an unfinished sequence are held (the caller then times it out).
bool KeyDecoderInSequence(const KeyDecoder& d);
bool KeyDecoderHasKey(const KeyDecoder& d);
// Room for more keys. n bytes fed yield at most n + 2 keys (the two ESCs an
// unfinished sequence may hold back); a full ring drops keys.
std::size_t KeyDecoderRoom(const KeyDecoder& d);
bool KeyDecoderTake(KeyDecoder& d, PcKey& key);

}  // namespace platform
