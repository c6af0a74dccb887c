/*
 * Draws the game's screen and runs its menu as an endless loop. Choices 1 to 3 paint over the
 * right-hand panel and return, so the panel is redrawn on each pass; choice 4 ends the program.
 * Points gather in sessionPoints as cards are played and go into the top ten only in StopGame.
 */
#include "game/menu.h"

#include <iostream>
#include <string>

#include "console/key_input.h"
#include "door/exit.h"
#include "door/minutes.h"
#include "door/session.h"
#include "door/watch_info.h"
#include "game/boxes.h"
#include "game/game_state.h"
#include "game/round.h"
#include "game/score_file.h"
#include "game/screen_text.h"
#include "platform/signals.h"
#include "supervision/timed_wait.h"
#include "util/text.h"

std::int32_t sessionPoints = 0;

namespace {

std::string ScoreFilePath() {
    return session.programDir + "fortuinv.sco";
}

void DrawFixedScreen() {
    ConsoleTextBackground(kBlack);
    ConsoleClrScr();

    Colours(kCyan, kRed);
    DrawSingleBox(12, 1, 60, 2);
    ConsoleTextColor(kYellow);
    WriteAt(20, 2, "Fortuinvenster V1.00");

    Colours(kYellow, kMagenta);
    DrawDoubleBox(5, 8, 29, 8);

    Colours(kWhite, kBrown);
    DrawDoubleBox(5, 18, 30, 2);
    ConsoleTextColor(kLightGreen);
    // The five blanks in the text are columns 18 to 22; the count goes in at 19, where the round
    // later rewrites it.
    WriteAt(7, 19, "U heeft nog     minuten over");
    WriteAt(19, 19, Get(session.exitInfo, exitinfo::timeLimit));

    ConsoleTextBackground(kBlack);
}

void DrawMenuPanel() {
    Colours(kLightRed, kBlue);
    DrawSingleBox(45, 6, 33, 15);
    Colours(kMagenta, kCyan);
    DrawSingleBox(53, 9, 15, 8);
    ConsoleTextColor(kRed);
    WriteAt(55, 10, "1. Begin spel");
    WriteAt(55, 12, "2. Top Tien  ");
    WriteAt(55, 14, "3. Help      ");
    WriteAt(55, 16, "4. Stoppen   ");
}

// Sets no colours itself, so it takes those the menu panel left.
void ShowTooLittleTime() {
    DrawSingleBox(45, 6, 33, 15);
    WriteAt(50, 9, "Sorry, maar u heeft voor");
    WriteAt(50, 11, "dit spel te weinig tijd.");
    WriteAt(50, 13, "U heeft minimaal 5 minuten");
    WriteAt(50, 15, "nodig, om dit spel te");
    WriteAt(50, 17, "kunnen spelen...");
    WaitMilliseconds(1500);
}

void ShowHelp() {
    DrawSingleBox(45, 6, 33, 15);
    WriteAt(47, 8, "Tja, er valt eigenlijk weinig");
    WriteAt(47, 9, "uit te leggen, maar de bedoeling");
    WriteAt(47, 10, "is gewoon zoveel mogelijk punten");
    WriteAt(47, 11, "te winnen, en die worden omgezet");
    WriteAt(47, 12, "in minuten....");
    WriteAt(47, 13, "Let Wel Op... iedere kans kost");
    WriteAt(47, 14, "je 5 minuten........");
    WriteAt(47, 16, "      Veel Plezier...");
    BackgroundThenColour(kBlack, kBlinkingLightGrey);
    WriteAt(55, 22, "Druk op een toets");
    GetKey();
    ConsoleTextBackground(kBlack);
    // Row 22 lies below the box, which ends at row 21, so redrawing the panel would not wipe these
    // 17 characters.
    WriteAt(55, 22, std::string(17, ' '));
}

// Elapsed time moves by 5 minus the points: 30 points give -25, none gives +5.
[[noreturn]] void StopGame() {
    // The caller has chosen to stop: from here the door is ending, and an end
    // request no longer cuts the result away before it is in the top ten.
    platform::MarkEnding();
    // ShowTopTen pads names to 20 characters to line up the scores.
    std::string name = Get(session.exitInfo, exitinfo::userName).substr(0, 20);
    EnterResultInTopTen(ScoreFilePath(), name, sessionPoints);
    // Once per run, whatever the number of cards played; held at the field's
    // bounds, so that a count near one end never wraps round to the other.
    ChangeElapsed(5 - sessionPoints);
    EndProgram(0);
}

}  // namespace

void RunGameMenu() {
    DrawFixedScreen();
    for (;;) {
        DrawMenuPanel();
        SetCallerDoing("in the menu");
        char choice = UpCaseChar(static_cast<char>(GetKeyFrom("1234")));
        switch (choice) {
            case '1':
                SetCallerDoing("scratching a card");
                // Checked for each card, because PlayRound takes 5 minutes and a prize adds some.
                // With 4 left, the clamp in ChangeTimeLimit would take only 4.
                if (Get(session.exitInfo, exitinfo::timeLimit) >= 5)
                    PlayRound();
                else
                    ShowTooLittleTime();
                break;
            case '2':
                SetCallerDoing("looking at the top ten");
                // Read again each time, since another node may have saved new scores; ShowTopTen
                // shows only the record in memory.
                LoadScoreFile(ScoreFilePath());
                ShowTopTen();
                break;
            case '3':
                SetCallerDoing("reading the help");
                ShowHelp();
                break;
            case '4':
                SetCallerDoing("leaving the game");
                StopGame();
        }
    }
}
