// Bytes as readable text for failure messages: printable ASCII as it is, every
// other byte as <hh>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::string ShowBytes(std::string_view bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            out += '<';
            out += kHex[b >> 4];
            out += kHex[b & 15];
            out += '>';
        }
    }
    return out;
}
