// The game's fixed screen and its four-item menu.
#pragma once

// Draws the game screen and runs the menu until the caller stops; the stop path
// ends the program.
void RunGameMenu();
