/*
 * Draws framed, blanked boxes at a screen position, one row at a time; the two public calls differ
 * only in the character set they hand to the shared routine.
 */
#include "game/boxes.h"

#include <iostream>
#include <string>

#include "console/screen_output.h"

namespace {

struct BoxChars {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

constexpr BoxChars kSingle{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'};
constexpr BoxChars kDouble{'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};

void At(int x, int y) {
    ConsoleGotoXY(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
}

// Here w counts the inner columns but h the rows from top to bottom edge: x=5, y=3, w=10, h=4
// covers columns 5 to 16 and rows 3 to 7.
void DrawBox(const BoxChars& c, int x, int y, int w, int h) {
    At(x, y);
    std::cout << (c.topLeft + std::string(w, c.horizontal) + c.topRight);
    for (int r = y + 1; r <= y + h - 1; ++r) {
        At(x, r);
        std::cout << c.vertical;
        At(x + 1, r);
        std::cout << (std::string(w, ' ') + c.vertical);
    }
    At(x, y + h);
    std::cout << (c.bottomLeft + std::string(w, c.horizontal) + c.bottomRight);
}

}  // namespace

void DrawSingleBox(int x, int y, int w, int h) {
    DrawBox(kSingle, x, y, w, h);
}
void DrawDoubleBox(int x, int y, int w, int h) {
    DrawBox(kDouble, x, y, w, h);
}
