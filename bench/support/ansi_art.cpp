/*
 * Appends whole rows until the requested size is reached, so the result usually runs past it by
 * part of a row and never ends inside an escape sequence.
 */
#include "support/ansi_art.h"

#include <random>

namespace bench {

std::string MakeAnsiArt(std::size_t bytes) {
    std::mt19937 rng(1995);
    const char blocks[] = {'\xb0', '\xb1', '\xb2', '\xdb', '\xdc', '\xdf', '\xdd', '\xde', ' '};
    std::string art;
    art.reserve(bytes + 200);
    art += "\x1b[0m\x1b[2J\x1b[H";
    while (art.size() < bytes) {
        int col = 0;
        while (col < 79) {
            // A colour change leaves col alone, so several can follow each other; runs take two of
            // the four values.
            switch (rng() % 4) {
                case 0:
                    art += "\x1b[" + std::to_string(rng() % 2) + ";3" + std::to_string(rng() % 8) +
                           ";4" + std::to_string(rng() % 8) + "m";
                    break;
                case 1: {
                    int gap = 1 + static_cast<int>(rng() % 6);
                    // The cut makes each row end at exactly column 79: at col 76 a gap of 5
                    // becomes 3.
                    if (col + gap > 79) gap = 79 - col;
                    art += "\x1b[" + std::to_string(gap) + "C";
                    col += gap;
                    break;
                }
                default: {
                    int run = 1 + static_cast<int>(rng() % 12);
                    if (col + run > 79) run = 79 - col;
                    art.append(static_cast<std::size_t>(run), blocks[rng() % sizeof blocks]);
                    col += run;
                    break;
                }
            }
        }
        art += "\r\n";
    }
    return art;
}

}  // namespace bench
