// Shared set-up for the output pipeline tests: an active door session on the
// local screen with the console device bound to std::cout, and every byte the
// caller would receive captured through the send-character hook.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "console/screen_output.h"
#include "console/terminal_emulation.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "support/screen_dump.h"
#include "support/show_bytes.h"
#include "texts/control_codes.h"

namespace pipelinetest {

enum class Caller { Ansi, Avatar, Plain };

// Keys typed on the local keyboard, handed out one per look.
inline std::deque<platform::PcKey> typed;
inline bool TypedAvailable() {
    return !typed.empty();
}
inline platform::PcKey TypedKey() {
    platform::PcKey key = typed.front();
    typed.pop_front();
    return key;
}
// The watch sees no time pass, so no minute is taken during a test.
inline std::uint32_t StillClock() {
    return 1000;
}

inline std::string captured;  // what the caller received, in order
inline void (*afterEachSentByte)(std::uint8_t b) = nullptr;

inline void CaptureByte(std::uint8_t b) {
    captured += static_cast<char>(b);
    if (afterEachSentByte) afterEachSentByte(b);
}

inline std::string Show(std::string_view bytes) {
    return ShowBytes(bytes);
}

class PipelineTest : public ::testing::Test {
   protected:
    void SetUp() override {
        savedKeyboard_ = localKeyboard;
        savedTicks_ = watchTickSource;
        localKeyboard = {TypedAvailable, TypedKey};
        watchTickSource = StillClock;
        Reset();
    }
    void TearDown() override {
        Reset();
        RestoreStandardStreams();
        session = SessionRecord{};
        localKeyboard = savedKeyboard_;
        watchTickSource = savedTicks_;
        watch = WatchState{};
    }

    static void Reset() {
        RestoreStandardStreams();
        typed.clear();
        watch = WatchState{};
        hotKeys.fill(nullptr);
        session = SessionRecord{};
        session.doorActive = true;
        session.localMode = true;  // the hook still sees every byte
        session.sendCharHook = CaptureByte;
        Set(session.exitInfo, exitinfo::statusLinePage, 10);  // no status line: rows 1-25
        ResetLocalScreen();
        ResetTerminalEmulation();
        ResetControlCodes();
        EmptyKeyQueues();
        console = ConsoleState{};
        stopKeys.clear();
        captured.clear();
        afterEachSentByte = nullptr;
        SetCaller(Caller::Ansi);
        InstallConsoleDevice();
    }

    static void Type(std::string_view keys) {
        for (char c : keys) typed.push_back({static_cast<std::uint8_t>(c), 0});
    }
    static void TypeExtended(std::uint8_t scan) { typed.push_back({0, scan}); }

    static void SetCaller(Caller c) {
        session.ansiEnabled = c == Caller::Ansi;
        session.avatarEnabled = c == Caller::Avatar;
    }

    // Everything the caller received since the last call.
    static std::string Sent() {
        std::string s;
        s.swap(captured);
        return s;
    }

    // One write call on standard output.
    static void Write(std::string_view text) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // One write call per byte: every sequence arrives split.
    static void WriteSplit(std::string_view text) {
        for (char c : text) std::cout.put(c);
    }

    static void Place(int col, int row) { platform::ScreenGotoXY(col, row); }
    static int X() { return platform::ScreenWhereX(); }
    static int Y() { return platform::ScreenWhereY(); }
    static std::uint8_t Attr() { return LocalTextAttr(); }
    static std::uint8_t CellChar(int col, int row) { return platform::CellAt(col, row).ch; }

    // Fills every row with its own letter ('A' for row 1 ...) in attribute 7.
    static void FillRows() {
        for (int row = 1; row <= platform::kScreenRows; ++row)
            for (int col = 1; col <= platform::kScreenCols; ++col)
                platform::CellAt(col, row) = {static_cast<std::uint8_t>('A' + row - 1), 7};
    }

    LocalKeyboard savedKeyboard_;
    std::uint32_t (*savedTicks_)() = nullptr;
};

}  // namespace pipelinetest
