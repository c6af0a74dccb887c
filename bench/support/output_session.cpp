/*
 * Puts the global state behind the output path back to a fixed start, with a local keyboard that
 * never reports a key, so that one bench's leftovers cannot alter the next one's figures.
 */
#include "support/output_session.h"

#include "console/key_input.h"
#include "console/screen_output.h"
#include "console/terminal_emulation.h"
#include "platform/terminal/screen.h"
#include "records/session.h"
#include "supervision/session_watch.h"
#include "texts/control_codes.h"

namespace bench {
namespace {

bool NoKey() {
    return false;
}
platform::PcKey NoKeyRead() {
    return {};
}

}  // namespace

void ResetOutputSession(bool localMode, bool avatar) {
    // Must come first: it replaces the whole record, so it would wipe the fields set below, and it
    // drops a sendCharHook left by an earlier bench.
    session = SessionRecord{};
    session.doorActive = true;
    session.localMode = localMode;
    session.ansiEnabled = true;
    session.avatarEnabled = avatar;
    Set(session.exitInfo, exitinfo::statusLinePage, 10);
    Set(session.exitInfo, exitinfo::timeLimit, 50000);
    localKeyboard = {NoKey, NoKeyRead};
    platform::localScreen = platform::LocalScreen{};
    ResetTerminalEmulation();
    ResetControlCodes();
    console = ConsoleState{};
    watch = WatchState{};
}

}  // namespace bench
