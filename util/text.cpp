/*
 * Builds, pads, trims, upper-cases and converts short byte strings, with no state kept between
 * calls. The size limit is applied through two helpers: one clamps a requested width before
 * padding is built, the other cuts a finished result. Number parsing and directory completion trim
 * their input first, and both hexadecimal readers share one digit decoder that relies on the
 * upper-casing routine. Input that cannot be used gives a neutral value such as 0 or an empty
 * string; nothing here reports an error.
 */
#include "util/text.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Where plain char is signed, bytes from 0x80 up are negative and would not match values such as
// 255 or 0x81, so comparisons go through this unsigned form.
std::uint8_t Byte(char ch) {
    return static_cast<std::uint8_t>(ch);
}

std::string Capped(std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

// A negative width becomes 0, which keeps the later cast to size_t from turning it into a huge
// length.
int ClampWidth(int width) {
    return std::clamp(width, 0, static_cast<int>(kMaxText));
}

// -1 for a byte that is not a hexadecimal digit; both cases count.
int HexValue(char ch) {
    char up = UpCaseChar(ch);
    if (up >= '0' && up <= '9') return up - '0';
    if (up >= 'A' && up <= 'F') return up - 'A' + 10;
    return -1;
}

}  // namespace

std::string IntToText(std::int32_t value) {
    std::string digits;
    while (value > 0) {
        // Digits come out lowest first, so each goes in at the front: 42 gives "2", then "42".
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    }
    return digits.empty() ? "0" : digits;
}

std::string RepeatChar(char ch, int count) {
    return std::string(static_cast<std::size_t>(ClampWidth(count)), ch);
}

// Text already as wide as the field is not cut to the width, only to the general limit: "7" at
// width 3 with '0' gives "007", but "1234" stays "1234".
std::string PadLeftWith(std::string_view text, int width, char ch) {
    std::size_t w = static_cast<std::size_t>(ClampWidth(width));
    if (text.size() >= w) return Capped(std::string(text));
    return std::string(w - text.size(), ch) + std::string(text);
}

std::string PadLeft(std::string_view text, int width) {
    return PadLeftWith(text, width, ' ');
}

std::string PadRightWith(std::string_view text, int width, char ch) {
    std::size_t w = static_cast<std::size_t>(ClampWidth(width));
    if (text.size() >= w) return Capped(std::string(text));
    return std::string(text) + std::string(w - text.size(), ch);
}

std::string PadRight(std::string_view text, int width) {
    return PadRightWith(text, width, ' ');
}

char LastChar(std::string_view text) {
    return text.empty() ? '\0' : text.back();
}

bool IsBlank(char ch) {
    std::uint8_t b = Byte(ch);
    return b == 0 || b == 9 || b == 32 || b == 255;
}

std::string TrimLeft(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    return Capped(std::string(text.substr(start)));
}

std::string TrimRight(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return Capped(std::string(text.substr(0, end)));
}

std::string Trim(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    // The right end is dropped on the view before anything is copied, so the length limit applies
    // only once blanks at both ends are gone.
    return TrimLeft(text.substr(0, end));
}

// An empty name stays empty rather than becoming the root directory, and "C:" stays as it is,
// since a backslash would change its meaning from the drive's current directory to its root.
std::string WithBackslash(std::string_view directory) {
    std::string dir = Trim(directory);
    char last = LastChar(dir);
    // A full 255-character name has no room left: the backslash is dropped, as
    // a counted string would drop it.
    // A Linux directory given with its trailing slash already ends in a separator.
    if (dir.size() < kMaxText && !dir.empty() && last != ':' && last != '\\' && last != '/')
        dir += '\\';
    return dir;
}

std::string DirectoryOf(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// Bytes without a pair in the table, including capitals and digits, come back unchanged.
char UpCaseChar(char ch) {
    std::uint8_t b = Byte(ch);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
    switch (b) {
        case 0x81:
            return static_cast<char>(0x9A);  // u umlaut
        case 0x82:
            return static_cast<char>(0x90);  // e acute
        case 0x84:
            return static_cast<char>(0x8E);  // a umlaut
        case 0x86:
            return static_cast<char>(0x8F);  // a ring
        case 0x87:
            return static_cast<char>(0x80);  // c cedilla
        case 0x91:
            return static_cast<char>(0x92);  // ae
        case 0x94:
            return static_cast<char>(0x99);  // o umlaut
        case 0xA4:
            return static_cast<char>(0xA5);  // n tilde
        default:
            return ch;
    }
}

std::string UpCaseText(std::string_view text) {
    std::string up = CutTo(text, kMaxText);
    for (char& ch : up) ch = UpCaseChar(ch);
    return up;
}

// Digits are gathered in 32 unsigned bits, so a number too large for a long
// integer wraps around as the DOS original's arithmetic did instead of
// overflowing; "$FFFFFFFF" is -1.
std::int32_t TextToNumber(std::string_view text) {
    std::string t = Trim(text);
    std::string_view rest = t;
    if (rest.empty()) return 0;

    std::uint32_t value = 0;
    if (rest.front() == '$') {
        rest.remove_prefix(1);
        if (rest.empty()) return 0;
        for (char ch : rest) {
            int digit = HexValue(ch);
            if (digit < 0) return 0;
            // Older digits are shifted out at the top, so only the last eight count: "$123456789"
            // ends as 0x23456789.
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return 0;
    for (char ch : rest) {
        if (ch < '0' || ch > '9') return 0;
        value = value * 10u + static_cast<std::uint32_t>(ch - '0');
    }
    // Negating while still unsigned lets "-2147483648" come out exactly, with no signed overflow.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::string ByteToHex(std::uint8_t value) {
    return {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

// Characters that are not hexadecimal digits are skipped, and only the last two digits survive:
// "1A3" gives 0xA3, and text without digits gives 0.
std::uint8_t HexToByte(std::string_view text) {
    std::uint8_t value = 0;
    for (char ch : text) {
        int digit = HexValue(ch);
        if (digit >= 0) value = static_cast<std::uint8_t>((value << 4) | digit);
    }
    return value;
}

std::string CutTo(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, std::min({n, text.size(), kMaxText})));
}
