#include "door/layer_hooks.h"

#include <gtest/gtest.h>

#include "console/console_hooks.h"
#include "supervision/supervision_hooks.h"
#include "texts/text_hooks.h"

namespace {

// The door's start-up check, MissingLayerHook, names every hook of the tables.
void ExpectEveryHookSet() {
    EXPECT_EQ(MissingLayerHook(), nullptr);
}

// The door fills them as it loads, before main: no path upward is ever empty.
TEST(LayerHooks, EveryHookIsSetOnceTheDoorIsLoaded) {
    ExpectEveryHookSet();
}

TEST(LayerHooks, TheCheckNamesAnEmptyHook) {
    ConsoleHooks saved = consoleHooks;
    consoleHooks.showStatusPage = nullptr;
    EXPECT_STREQ(MissingLayerHook(), "consoleHooks.showStatusPage");
    consoleHooks = saved;
}

TEST(LayerHooks, FillingPutsTheDoorsOwnBack) {
    ConsoleHooks savedConsole = consoleHooks;
    TextHooks savedTexts = textHooks;
    SupervisionHooks savedSupervision = supervisionHooks;
    consoleHooks = ConsoleHooks{};
    textHooks = TextHooks{};
    supervisionHooks = SupervisionHooks{};
    FillLayerHooks();
    ExpectEveryHookSet();
    EXPECT_EQ(consoleHooks.logLine, savedConsole.logLine);
    EXPECT_EQ(textHooks.runExternal, savedTexts.runExternal);
    EXPECT_EQ(supervisionHooks.sysopPageable, savedSupervision.sysopPageable);
}

}  // namespace
