#include "game/round.h"

#include <iostream>
#include <random>
#include <string>

#include "door/minutes.h"
#include "door/session.h"
#include "game/boxes.h"
#include "game/game_state.h"
#include "game/prize_cards.h"
#include "game/screen_text.h"
#include "platform/random_seed.h"
#include "supervision/timed_wait.h"

namespace {

std::mt19937 generator;

// Not the time of day: a caller whose clock agrees with the BBS's could then
// press a key only in the hundredths that draw a winning card.
void SeedFromSystem() {
    generator.seed(platform::RandomSeed());
}

int UniformBelow(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(generator);
}

struct Position {
    int x, y;
};
// Top and bottom row of the card's three compartments, fields 1 to 6.
constexpr Position kFieldPositions[7] = {{0, 0},  {9, 10},  {19, 10}, {29, 10},
                                         {9, 14}, {19, 14}, {29, 14}};

void ShowMinutesLeft() {
    Colours(kLightGreen, kBrown);
    // Three cells are blanked first, or 5 written over 10 would read 50.
    WriteAt(19, 19, "   ");
    WriteAt(19, 19, Get(session.exitInfo, exitinfo::timeLimit));
}

void DrawDividers() {
    for (int x : {15, 25}) WriteAt(x, 8, '\xD1');
    for (int y : {9, 10, 11, 13, 14, 15})
        for (int x : {15, 25}) WriteAt(x, y, '\xB3');
    std::string nine(9, '\xC4');
    WriteAt(5, 12, '\xC7' + nine + '\xC5' + nine + '\xC5' + nine + '\xB6');
    for (int x : {15, 25}) WriteAt(x, 16, '\xCF');
}

void RestoreEmptyCard() {
    for (int x : {15, 25}) WriteAt(x, 8, '\xCD');
    for (int y : {9, 10, 11, 13, 14, 15})
        for (int x : {15, 25}) WriteAt(x, y, ' ');
    WriteAt(5, 12, '\xBA' + std::string(29, ' ') + '\xBA');
    for (int x : {15, 25}) WriteAt(x, 16, '\xCD');
    // Blanks two cells per place, so a three-digit amount would leave its last digit behind.
    for (Position p : {Position{19, 10}, {19, 14}, {9, 10}, {9, 14}, {29, 10}, {29, 14}})
        WriteAt(p.x, p.y, "  ");
}

// Each of the six places once, drawn by repeating a draw until it is new.
std::array<int, 7> DrawRevealOrder() {
    std::array<int, 7> order{};
    gameRandom.seed();
    for (int k = 1; k <= 6; ++k) {
        bool taken;
        // With 4 and 1 already placed, another 4 is drawn again. A replacement for below must in
        // time yield all six values, or this never ends.
        do {
            order[k] = gameRandom.below(6) + 1;
            taken = false;
            for (int j = 1; j < k; ++j) taken = taken || order[j] == order[k];
        } while (taken);
    }
    return order;
}

}  // namespace

GameRandom gameRandom{SeedFromSystem, UniformBelow};
void (*roundWait)(std::uint16_t ms) = WaitMilliseconds;

void PlayRound() {
    BackgroundThenColour(kBlack, kBlack);
    DrawSingleBox(45, 6, 33, 15);

    session.gameMinutesNet += ChangeTimeLimit(-5);
    ShowMinutesLeft();

    Colours(kYellow, kMagenta);
    DrawDividers();

    gameRandom.seed();
    const PrizeCard& card = PrizeCardTable[gameRandom.below(kDrawnCards)];
    std::array<int, 7> order = DrawRevealOrder();

    for (int k = 1; k <= 6; ++k) {
        WriteAt(kFieldPositions[order[k]].x, kFieldPositions[order[k]].y, card.fields[k - 1]);
        if (k < 6) roundWait(300);
    }

    if (card.prize > 0) {
        // Only the minutes the count could still take go to the BBS's bank.
        session.gameMinutesNet += ChangeTimeLimit(card.prize);
        ShowMinutesLeft();
        sessionPoints += card.prize;
    }

    roundWait(1000);

    Colours(kYellow, kMagenta);
    RestoreEmptyCard();
    ConsoleTextBackground(kBlack);
}
