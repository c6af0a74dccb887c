// Shared set-up for the control-code tests: a clean session on the local screen
// only, a fixed clock, and doubles for the effects that reach beyond the screen.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "support/screen_dump.h"
#include "texts/control_codes.h"
#include "texts/dates.h"

namespace codestest {

// Everything the doubles were asked to do, in order.
struct EffectLog {
    std::vector<std::string> calls;
    int showDepth = 0;
    std::string reenterWith;  // fed back into ExpandControlChar by the file double
};
inline EffectLog effectLog;

inline std::uint8_t ShowTextFileDouble(std::string_view name, std::string_view stopKeys,
                                       std::uint8_t paging) {
    effectLog.calls.push_back("show " + std::string(name) + " [" + std::string(stopKeys) + "] " +
                              std::to_string(paging));
    ++effectLog.showDepth;
    for (char ch : effectLog.reenterWith) ExpandControlChar(ch);
    --effectLog.showDepth;
    return 0;
}
inline void RunExternalDouble(std::string_view command) {
    // The local screen must be clear while the program runs.
    effectLog.calls.push_back("run " + std::string(command) + " / " + ScreenRowText(1, 1, 5));
}
inline std::uint8_t GetKeyFromDouble(std::string_view allowed) {
    effectLog.calls.push_back("key " + std::to_string(allowed.size()) + ":" +
                              std::to_string(allowed.empty() ? 0 : allowed[0]));
    return '\r';
}
inline void WaitDouble(std::uint16_t ms) {
    effectLog.calls.push_back("wait " + std::to_string(ms));
}
inline void SendByteDouble(std::uint8_t b) {
    effectLog.calls.push_back("byte " + std::to_string(b));
}
inline void SetDtrDouble(bool on) {
    effectLog.calls.push_back(on ? "dtr on" : "dtr off");
}

// 2 March 2001, a Friday, 09:05:03.
inline platform::DateTime FixedClock() {
    return platform::DateTime{2001, 3, 2, 5, 9, 5, 3, 0};
}

class ControlCodesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetControlCodes();
        session = SessionRecord{};
        session.doorActive = false;  // console operations act on the local screen only
        session.localMode = true;
        session.ansiEnabled = true;
        ResetLocalScreen();
        effectLog = EffectLog{};
        controlCodeEffects = {ShowTextFileDouble, RunExternalDouble, GetKeyFromDouble,
                              WaitDouble,         SendByteDouble,    SetDtrDouble};
        dateTimeSource = FixedClock;
        savedCout_ = std::cout.rdbuf(captured_.rdbuf());
    }
    void TearDown() override {
        std::cout.rdbuf(savedCout_);
        ResetControlCodes();
        dateTimeSource = platform::LocalNow;
        session = SessionRecord{};
        ResetLocalScreen();
    }

    // Each character through ExpandControlChar, the results joined.
    static std::string Feed(std::string_view text) {
        std::string out;
        for (char ch : text) out += ExpandControlChar(ch);
        return out;
    }
    // What went to standard output (ConsoleRepeatChar writes there).
    std::string Written() {
        std::cout.flush();
        return captured_.str();
    }
    static void FillScreen(char ch) {
        for (auto& cell : platform::localScreen.cells) cell.ch = static_cast<std::uint8_t>(ch);
    }

    std::stringstream captured_;
    std::streambuf* savedCout_ = nullptr;
};

}  // namespace codestest
