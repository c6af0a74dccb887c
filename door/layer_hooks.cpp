// Compiled into every program (and the tests) rather than into the door's
// library, so that its load-time filling cannot be left out by the linker.
#include "door/layer_hooks.h"

#include "console/console_hooks.h"
#include "door/bbs_log.h"
#include "door/config_files.h"
#include "door/exit.h"
#include "door/external.h"
#include "door/halt_message.h"
#include "door/node_files.h"
#include "supervision/session_watch.h"
#include "supervision/status_line.h"
#include "supervision/supervision_hooks.h"
#include "texts/control_codes.h"
#include "texts/text_hooks.h"

namespace {

// The hook tables hold function pointers, so the flag is wrapped in a function; each call reads
// its present value, not the one at load.
bool ExitHandlerRan() {
    return exitState.handlerRan;
}

// At load, as the door's exit procedure is installed.
const bool hooksFilled = (FillLayerHooks(), true);

}  // namespace

// Plain assignments, so a second call only stores the same pointers again. The first comes from
// the initialiser above; the order of such initialisers across source files is not fixed, so
// load-time code elsewhere cannot count on filled tables.
void FillLayerHooks() {
    consoleHooks.endProgram = EndProgram;
    consoleHooks.runTimeError = RunTimeError;
    consoleHooks.showHaltMessage = ShowHaltMessage;
    consoleHooks.haltAtStartUp = HaltAtStartUp;
    consoleHooks.reportHaltReason = ReportHaltReason;
    consoleHooks.logLine = LogLine;
    consoleHooks.watchSession = WatchSession;
    consoleHooks.endWatchedCall = EndWatchedCall;
    consoleHooks.millisUntilWatchDue = MillisUntilWatchDue;
    consoleHooks.showStatusPage = ShowStatusPage;
    consoleHooks.expandControlChar = ExpandControlChar;
    consoleHooks.controlCharPassesThrough = ControlCharPassesThrough;
    consoleHooks.controlCharsPassingThrough = ControlCharsPassingThrough;
    consoleHooks.beginNodeMessageText = BeginNodeMessageText;
    consoleHooks.endNodeMessageText = EndNodeMessageText;

    textHooks.runExternal = RunExternal;

    supervisionHooks.exitHandlerRan = ExitHandlerRan;
    supervisionHooks.setPageStatus = SetPageStatus;
    supervisionHooks.sysopPageable = SysopPageable;
    supervisionHooks.applySecurityLimits = ApplySecurityLimits;
}

// A hook added to a table without a line below fails to build: the tables hold
// nothing but hooks.
static_assert(sizeof(ConsoleHooks) == 15 * sizeof(void*));
static_assert(sizeof(TextHooks) == 1 * sizeof(void*));
// A fifth hook here would make the table five pointers wide and stop the build until the number is
// raised; the assignment above and the check below belong to the same change.
static_assert(sizeof(SupervisionHooks) == 4 * sizeof(void*));

// The size checks count the hooks but cannot tell whether each was assigned; this looks at the
// pointers themselves. It gives the name of the first empty one, or null when all are set. The
// name is a string literal, so it stays valid and nobody frees it.
const char* MissingLayerHook() {
// The names are turned into text and joined, so an empty logLine is reported as
// "consoleHooks.logLine". The return leaves the enclosing function, which is why one gap hides any
// later ones.
#define TAVO_HOOK(table, name) \
    if (!table.name) return #table "." #name;
    TAVO_HOOK(consoleHooks, endProgram)
    TAVO_HOOK(consoleHooks, runTimeError)
    TAVO_HOOK(consoleHooks, showHaltMessage)
    TAVO_HOOK(consoleHooks, haltAtStartUp)
    TAVO_HOOK(consoleHooks, reportHaltReason)
    TAVO_HOOK(consoleHooks, logLine)
    TAVO_HOOK(consoleHooks, watchSession)
    TAVO_HOOK(consoleHooks, endWatchedCall)
    TAVO_HOOK(consoleHooks, millisUntilWatchDue)
    TAVO_HOOK(consoleHooks, showStatusPage)
    TAVO_HOOK(consoleHooks, expandControlChar)
    TAVO_HOOK(consoleHooks, controlCharPassesThrough)
    TAVO_HOOK(consoleHooks, controlCharsPassingThrough)
    TAVO_HOOK(consoleHooks, beginNodeMessageText)
    TAVO_HOOK(consoleHooks, endNodeMessageText)
    TAVO_HOOK(textHooks, runExternal)
    TAVO_HOOK(supervisionHooks, exitHandlerRan)
    TAVO_HOOK(supervisionHooks, setPageStatus)
    TAVO_HOOK(supervisionHooks, sysopPageable)
    TAVO_HOOK(supervisionHooks, applySecurityLimits)
#undef TAVO_HOOK
    return nullptr;
}
