// Fortuinvenster: a scratch-card door for RemoteAccess callers.
#include <cstdio>

#include "door/command_line.h"
#include "door/exit.h"
#include "door/layer_hooks.h"
#include "door/startup.h"
#include "game/game_state.h"
#include "game/menu.h"
#include "platform/link/inherited_descriptors.h"
#include "records/session.h"

int main(int argc, char** argv) {
    // A lower layer's call upward through an empty hook would crash mid-call.
    if (const char* missing = MissingLayerHook()) {
        std::fprintf(stderr, "fortuinv: %s is not set; this build is broken\n", missing);
        return 70;
    }
    // The caller's handle is known only from the drop file, read later: which
    // descriptors the BBS handed over is noted before the door opens any.
    platform::NoteInheritedDescriptors();
    // Before anything of the door runs: a bad command line leaves all as it was.
    TakeCommandLine(argc, argv);

    EnvironmentProbe();
    DoorInit();

    DoorStartUp();
    session.statusLineFrozen = true;
    sessionPoints = 0;
    RunGameMenu();
    EndProgram(0);
}
