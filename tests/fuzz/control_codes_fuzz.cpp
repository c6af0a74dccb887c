// libFuzzer target: arbitrary bytes through ExpandControlChar. The first byte
// picks the switches; the rest is the text. Checks that results stay bounded,
// that nothing dangerous happens while another node's message is shown, and
// that LiteralText of any text shows exactly its characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/terminal/screen.h"
#include "records/config_records.h"
#include "records/session.h"
#include "texts/control_codes.h"

namespace {

struct NullBuffer : std::streambuf {
    int overflow(int ch) override { return ch; }
};

int forbiddenCalls = 0;  // effects that must not happen in the current run
bool forbid = false;

void Note() {
    if (forbid) ++forbiddenCalls;
}
std::uint8_t ShowFile(std::string_view, std::string_view, std::uint8_t) {
    Note();
    return 0;
}
void Run(std::string_view) {
    Note();
}
std::uint8_t Key(std::string_view) {
    return '\r';
}
void Wait(std::uint16_t) {}
void Byte(std::uint8_t) {}
void Dtr(bool) {
    Note();
}

void Fresh(std::uint8_t flags) {
    ResetControlCodes();
    controlCodeEffects = {ShowFile, Run, Key, Wait, Byte, Dtr};
    platform::localScreen = platform::LocalScreen{};
    session.doorActive = false;
    session.localMode = false;
    session.ansiEnabled = flags & 0x10;
    session.avatarEnabled = flags & 0x20;
    Set(session.configRa, configra::runCommandSwitch, static_cast<std::uint8_t>(flags & 1));
    ControlCodes = !(flags & 0x04);
    BackquoteCodes = !(flags & 0x08);
    forbiddenCalls = 0;
    forbid = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NullBuffer null;
    static bool quiet = (std::cout.rdbuf(&null), true);
    (void)quiet;
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    Fresh(flags);
    const bool nodeMessage = flags & 0x02;
    if (nodeMessage) {
        BeginNodeMessageText();
        forbid = true;
    }
    for (char ch : text) {
        if (ExpandControlChar(ch).size() > 255) std::abort();
    }
    if (nodeMessage) {
        EndNodeMessageText();
        if (forbiddenCalls != 0 || NodeMessageTextActive()) std::abort();
    }

    // Any text written as LiteralText shows as its characters and does nothing.
    Fresh(flags & ~0x0C);
    forbid = true;
    std::string shown;
    for (char ch : LiteralText(text)) shown += ExpandControlChar(ch);
    if (shown != WithoutControlChars(text) || forbiddenCalls != 0) std::abort();
    return 0;
}
