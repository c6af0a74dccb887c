#include "game/round.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "door/session.h"
#include "game/boxes.h"
#include "game/game_state.h"
#include "game/prize_cards.h"
#include "support/screen_dump.h"

namespace {

// A draw that returns the card first, then a fixed reveal order of places.
int forcedCard = 0;
int drawCount = 0;
std::vector<int> forcedPlaces;  // 0-based places, with repeats to exercise redraws

void SeedNothing() {}
// Tells the two kinds of draw apart by n alone: kDrawnCards asks for a card, and another n takes
// the next place. The list wraps round, so it must not be empty, and v % n keeps the result below
// n.
int ForcedBelow(int n) {
    if (n == kDrawnCards) return forcedCard;
    int v = forcedPlaces[drawCount % forcedPlaces.size()];
    ++drawCount;
    return v % n;
}

std::vector<std::string> screenAtFinalWait;
void CaptureAtFinalWait(std::uint16_t ms) {
    if (ms == 1000)
        for (int row = 8; row <= 19; ++row) screenAtFinalWait.push_back(ScreenRowText(row, 5, 35));
}

class RoundTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetLocalScreen();
        session = SessionRecord{};
        sessionPoints = 0;
        drawCount = 0;
        screenAtFinalWait.clear();
        gameRandom = {SeedNothing, ForcedBelow};
        roundWait = CaptureAtFinalWait;
        DrawDoubleBox(5, 8, 29, 8);  // the empty card of the fixed screen
    }
};

std::uint16_t TimeLimit() {
    return Get(session.exitInfo, exitinfo::timeLimit);
}

TEST_F(RoundTest, WinningCardPaysItsStoredPrize) {
    forcedCard = 42;  // 20 90 5 90 20 90, prize 90
    forcedPlaces = {0, 1, 2, 3, 4, 5};
    Set(session.exitInfo, exitinfo::timeLimit, std::uint16_t{30});
    PlayRound();
    // Five minutes come off for the round and the prize of 90 is added, so 30 becomes 115, which
    // the screen shows too.
    EXPECT_EQ(TimeLimit(), 30 - 5 + 90);
    EXPECT_EQ(sessionPoints, 90);
    EXPECT_EQ(ScreenRowText(19, 19, 21), "115");
}

// Near the top of the count a prize fills it up and no further; only the minutes
// it could take count towards the net the BBS gets back.
TEST_F(RoundTest, APrizeAtTheTopOfTheCountIsHeldThere) {
    forcedCard = 42;  // prize 90
    forcedPlaces = {0, 1, 2, 3, 4, 5};
    Set(session.exitInfo, exitinfo::timeLimit, std::uint16_t{65530});
    PlayRound();
    EXPECT_EQ(TimeLimit(), 65535);
    EXPECT_EQ(session.gameMinutesNet, 5);
    EXPECT_EQ(ScreenRowText(19, 19, 23), "65535");
}

TEST_F(RoundTest, LosingCardsCostFiveMinutes) {
    for (int card : {47, 25}) {  // 25 shows three times 30 and still pays nothing
        forcedCard = card;
        // drawCount runs on from the first card into the second. The list holds each place once,
        // so six draws in a row cover the card wherever they start.
        forcedPlaces = {5, 4, 3, 2, 1, 0};
        sessionPoints = 0;
        Set(session.exitInfo, exitinfo::timeLimit, std::uint16_t{20});
        PlayRound();
        EXPECT_EQ(TimeLimit(), 15) << card;
        EXPECT_EQ(sessionPoints, 0) << card;
    }
}

TEST_F(RoundTest, LastFiveMinutesOnALosingCardLeaveZero) {
    forcedCard = 0;
    forcedPlaces = {0, 1, 2, 3, 4, 5};
    Set(session.exitInfo, exitinfo::timeLimit, std::uint16_t{5});
    PlayRound();
    EXPECT_EQ(TimeLimit(), 0);
}

TEST_F(RoundTest, TheRevealedCardFillsEachCompartmentOnce) {
    forcedCard = 3;  // 70 20 20 20 70 60
    // Repeated places force redraws; the order that results is 3 1 6 2 5 4.
    forcedPlaces = {2, 2, 0, 2, 0, 5, 1, 1, 4, 3};
    Set(session.exitInfo, exitinfo::timeLimit, std::uint16_t{10});
    PlayRound();
    // Twelve rows mean exactly one wait of 1000 ms in the round. A failure stops here, before the
    // rows are indexed.
    ASSERT_EQ(screenAtFinalWait.size(), 12u);
    // Rows 8 to 19, columns 5 to 35 at the moment before the card is cleared.
    EXPECT_EQ(screenAtFinalWait[0].substr(0, 31),
              "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD1"
              "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD1"
              "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    // Field k goes to place p_k: 1->3, 2->1, 3->6, 4->2, 5->5, 6->4.
    EXPECT_EQ(screenAtFinalWait[2], std::string("\xBA   20    \xB3   20    \xB3   70    \xBA"));
    EXPECT_EQ(screenAtFinalWait[4], std::string("\xC7") + std::string(9, '\xC4') + "\xC5" +
                                        std::string(9, '\xC4') + "\xC5" + std::string(9, '\xC4') +
                                        "\xB6");
    EXPECT_EQ(screenAtFinalWait[6], std::string("\xBA   60    \xB3   70    \xB3   20    \xBA"));
    EXPECT_EQ(TimeLimit(), 10 - 5 + 20);
    // After the round the card is empty again.
    EXPECT_EQ(ScreenRowText(10, 5, 35), "\xBA" + std::string(29, ' ') + "\xBA");
    EXPECT_EQ(ScreenRowText(12, 5, 35), "\xBA" + std::string(29, ' ') + "\xBA");
}

TEST(PrizeCardTableTest, WinningCardsMostlyPayTheirTripleAndThreeExceptionsPayNothing) {
    std::set<int> tripleButNothing;
    for (int i = 0; i < kDrawnCards; ++i) {
        const PrizeCard& c = PrizeCardTable[i];
        std::map<int, int> counts;
        for (int v : c.fields) ++counts[v];
        int triple = 0;
        // The map runs in ascending order, so if two values came three times each, the higher one
        // would count.
        for (auto [v, n] : counts) {
            if (n >= 3) triple = v;
        }
        if (c.prize > 0) {
            EXPECT_EQ(c.prize, triple) << "card " << i;
        }
        if (c.prize == 0 && triple > 0) tripleButNothing.insert(i);
    }
    EXPECT_EQ(tripleButNothing, (std::set<int>{25, 30, 35}));
}

}  // namespace
