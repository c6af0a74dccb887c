// Fortuinvenster: a scratch-card door for RemoteAccess callers.
#include "door/command_line.h"
#include "door/exit.h"
#include "door/session.h"
#include "door/startup.h"
#include "game/game_state.h"
#include "game/menu.h"

int main(int argc, char** argv) {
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
