// Arbitrary bytes on the watch socket, from either side: frames are taken or
// refused, screens applied whole or not at all, and the watcher's copy of the
// screen drawn on a terminal, never out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/terminal/terminal_output.h"
#include "platform/watch/watch_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace watch = platform::watch;
    std::string in(reinterpret_cast<const char*>(data), size);
    platform::LocalScreen copy;
    platform::TerminalView view;
    watch::Frame frame;
    for (;;) {
        std::size_t before = in.size();
        watch::ParseResult r = watch::TakeFrame(in, frame);
        if (r != watch::ParseResult::Frame) break;
        if (in.size() >= before || frame.payload.size() > watch::kMaxPayload) std::abort();
        if (frame.type == watch::Type::Screen && watch::ApplyScreen(frame.payload, copy)) {
            if (copy.curX < 1 || copy.curX > platform::kScreenCols || copy.curY < 1 ||
                copy.curY > platform::kScreenRows) {
                std::abort();
            }
            std::string out;
            platform::RenderChanges(copy, view, out);
        }
        if (frame.type == watch::Type::Info) {
            watch::NodeInfo info;
            if (watch::DecodeInfo(frame.payload, info) && (info.node < 0 || info.minutesLeft < 0))
                std::abort();
        }
    }
    return 0;
}
