// Fortuinvenster: a scratch-card door for RemoteAccess callers.
#include "door/exit.h"
#include "door/session.h"
#include "door/startup.h"
#include "game/game_state.h"
#include "game/menu.h"

int main() {
    EnvironmentProbe();
    DoorInit();

    DoorStartUp();
    session.statusLineFrozen = true;
    sessionPoints = 0;
    RunGameMenu();
    EndProgram(0);
}
