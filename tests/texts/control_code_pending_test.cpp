#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "texts/control_codes.h"
#include "texts/control_codes_support.h"

namespace {

using codestest::ControlCodesTest;

// The console passes a character without asking the codes when none is pending
// and it is neither a backquote nor a control character: that must be exactly
// when the codes would pass it anyway, after every start of a code.
TEST_F(ControlCodesTest, NoCodePendingMeansEveryPrintableCharacterPasses) {
    const std::string_view starts[] = {"",      "`",     "`A",    "\x06", "\x0B", "\x0B.",
                                       "\x0B[", "\x0B]", "\x0B!", "\x18", "\x01"};
    const ControlCodeEffects doubles = controlCodeEffects;
    for (bool backquotes : {true, false}) {
        for (bool codes : {true, false}) {
            for (std::string_view start : starts) {
                ResetControlCodes();
                controlCodeEffects = doubles;
                BackquoteCodes = backquotes;
                ControlCodes = codes;
                for (char c : start) ExpandControlChar(c);
                for (int b = 0; b < 256; ++b) {
                    char ch = static_cast<char>(b);
                    bool fast = !ControlCodePending() && b >= 0x20 && ch != '`';
                    if (!fast) continue;
                    EXPECT_TRUE(ControlCharPassesThrough(ch))
                        << "after " << testing::PrintToString(std::string(start)) << " byte " << b
                        << " backquotes " << backquotes << " codes " << codes;
                }
            }
        }
    }
}

}  // namespace
