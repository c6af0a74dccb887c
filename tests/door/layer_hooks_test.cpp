#include "door/layer_hooks.h"

#include <gtest/gtest.h>

#include "console/console_hooks.h"
#include "supervision/supervision_hooks.h"
#include "texts/text_hooks.h"

namespace {

// A hook added to a table without a line here fails to build: the tables hold
// nothing but hooks.
static_assert(sizeof(ConsoleHooks) == 15 * sizeof(void*));
static_assert(sizeof(TextHooks) == 1 * sizeof(void*));
static_assert(sizeof(SupervisionHooks) == 4 * sizeof(void*));

void ExpectEveryHookSet() {
    EXPECT_TRUE(consoleHooks.endProgram);
    EXPECT_TRUE(consoleHooks.runTimeError);
    EXPECT_TRUE(consoleHooks.showHaltMessage);
    EXPECT_TRUE(consoleHooks.haltAtStartUp);
    EXPECT_TRUE(consoleHooks.reportHaltReason);
    EXPECT_TRUE(consoleHooks.logLine);
    EXPECT_TRUE(consoleHooks.watchSession);
    EXPECT_TRUE(consoleHooks.endWatchedCall);
    EXPECT_TRUE(consoleHooks.millisUntilWatchDue);
    EXPECT_TRUE(consoleHooks.showStatusPage);
    EXPECT_TRUE(consoleHooks.expandControlChar);
    EXPECT_TRUE(consoleHooks.controlCharPassesThrough);
    EXPECT_TRUE(consoleHooks.controlCharsPassingThrough);
    EXPECT_TRUE(consoleHooks.beginNodeMessageText);
    EXPECT_TRUE(consoleHooks.endNodeMessageText);
    EXPECT_TRUE(textHooks.runExternal);
    EXPECT_TRUE(supervisionHooks.exitHandlerRan);
    EXPECT_TRUE(supervisionHooks.setPageStatus);
    EXPECT_TRUE(supervisionHooks.sysopPageable);
    EXPECT_TRUE(supervisionHooks.applySecurityLimits);
}

// The door fills them as it loads, before main: no path upward is ever empty.
TEST(LayerHooks, EveryHookIsSetOnceTheDoorIsLoaded) {
    ExpectEveryHookSet();
    EXPECT_EQ(MissingLayerHook(), nullptr);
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
