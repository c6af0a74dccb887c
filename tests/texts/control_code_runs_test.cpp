#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "texts/control_codes.h"
#include "texts/control_codes_support.h"

namespace {

using codestest::ControlCodesTest;

// The console asks the codes once a run how far a text passes unchanged: that
// must be exactly as far as asking character by character, after every start of
// a code.
TEST_F(ControlCodesTest, ARunPassesAsFarAsItsCharactersOneByOne) {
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
                    const std::string text = std::string("ab") + static_cast<char>(b) + "c";
                    std::size_t oneByOne = 0;
                    while (oneByOne < text.size() && ControlCharPassesThrough(text[oneByOne]))
                        ++oneByOne;
                    EXPECT_EQ(ControlCharsPassingThrough(text), oneByOne)
                        << "after " << testing::PrintToString(std::string(start)) << " byte " << b
                        << " backquotes " << backquotes << " codes " << codes;
                }
            }
        }
    }
}

}  // namespace
