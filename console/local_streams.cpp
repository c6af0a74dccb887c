// Before the console device is bound, the standard streams are the plain local
// console: output through the local screen writer, input from the local keyboard.
#include <iostream>
#include <streambuf>

#include "console/console_device.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace {

struct LocalScreenBuf : std::streambuf {
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            platform::ScreenWrite(static_cast<std::uint8_t>(ch));
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i)
            platform::ScreenWrite(static_cast<std::uint8_t>(s[i]));
        return n;
    }
};

// A line typed on the local keyboard, echoed on the local screen.
struct LocalKeyboardBuf : std::streambuf {
    std::string line;
    int_type underflow() override {
        line.clear();
        for (;;) {
            platform::PcKey key = platform::ReadLocalKey();
            if (key.ascii == 0) continue;
            if (key.ascii == '\r') {
                platform::ScreenWrite('\r');
                platform::ScreenWrite('\n');
                line += '\n';
                break;
            }
            if (key.ascii == 8) {
                if (!line.empty()) {
                    line.pop_back();
                    for (std::uint8_t b : {std::uint8_t{8}, std::uint8_t{' '}, std::uint8_t{8}})
                        platform::ScreenWrite(b);
                }
                continue;
            }
            if (key.ascii < 32 || line.size() >= 126) continue;
            line += static_cast<char>(key.ascii);
            platform::ScreenWrite(key.ascii);
        }
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(line[0]);
    }
};

// Never destroyed: the standard streams still flush through them at exit.
LocalScreenBuf& localOut = *new LocalScreenBuf;
LocalKeyboardBuf& localIn = *new LocalKeyboardBuf;

}  // namespace

void InstallLocalConsoleStreams() {
    std::ios::sync_with_stdio(false);
    std::cout.rdbuf(&localOut);
    std::cin.rdbuf(&localIn);
    std::cout.setf(std::ios::unitbuf);
}
