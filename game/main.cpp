// Fortuinvenster: a scratch-card door for RemoteAccess callers.
#include "door/command_line.h"
#include "door/exit.h"
#include "door/session.h"
#include "door/startup.h"
#include "game/game_state.h"
#include "game/menu.h"
#include "platform/inherited_descriptors.h"

int main(int argc, char** argv) {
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
