/*
 * Turns a by-value copy of terminal settings raw and applies nothing itself.
 */
#include "platform/terminal/raw_mode.h"

namespace platform {

struct termios RawTerminalMode(struct termios mode) {
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_oflag &= ~OPOST;
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE masks the whole size field, so it is cleared before CS8 goes in.
    mode.c_cflag &= ~(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

}  // namespace platform
