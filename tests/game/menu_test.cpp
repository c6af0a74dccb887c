// The game's own screens as the sysop and the caller get them: the menu runs in
// a child process (its stop path ends the program), keys come from a script on
// the local keyboard, and whenever the game takes a key the local screen and
// the caller's bytes so far are handed back to the test.
#include "game/menu.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "door/exit.h"
#include "game/game_state.h"
#include "game/prize_cards.h"
#include "game/round.h"
#include "game/score_file.h"
#include "support/bbs_files.h"

namespace {

using pipelinetest::Caller;
using pipelinetest::Show;

// What the game showed at the moment it took a key (or, after the script, waited for one).
struct Moment {
    std::vector<std::string> rows;  // rows 1-23, 80 characters each
    std::vector<std::string> attrs;
    std::string sent;  // what the caller got since the moment before
};

// ---- the child's side ------------------------------------------------------

std::string script;
std::size_t nextKey = 0;

void SendPart(const std::string& bytes) {
    std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    std::string out(reinterpret_cast<const char*>(&n), sizeof n);
    out += bytes;
    for (std::size_t done = 0; done < out.size();) {
        ssize_t w = ::write(1, out.data() + done, out.size() - done);
        if (w <= 0) ::_exit(3);
        done += static_cast<std::size_t>(w);
    }
}

void ReportMoment() {
    for (int row = 1; row <= 23; ++row) {
        SendPart(ScreenRowText(row));
        std::string attrs;
        for (int col = 1; col <= 80; ++col) attrs += static_cast<char>(ScreenAttrAt(col, row));
        SendPart(attrs);
    }
    SendPart(pipelinetest::captured);
    pipelinetest::captured.clear();
}

// Output polls the keyboard after every chunk too (and a clear screen polls
// twice before it writes); the game is waiting for a key once several polls
// have come, over a while, with nothing new written.
std::size_t sentAtLastPoll = 0;
int quietPolls = 0;
std::chrono::steady_clock::time_point quietSince;
void StartQuiet() {
    quietPolls = 0;
    quietSince = std::chrono::steady_clock::now();
}
bool GameIsWaiting() {
    std::size_t sent = pipelinetest::captured.size();
    if (sent != sentAtLastPoll) {
        sentAtLastPoll = sent;
        StartQuiet();
    }
    ++quietPolls;
    return quietPolls >= 4 &&
           std::chrono::steady_clock::now() - quietSince >= std::chrono::milliseconds(150);
}

bool ScriptKeyAvailable() {
    if (!GameIsWaiting()) return false;
    if (nextKey < script.size()) return true;
    ReportMoment();  // the game waits for a key the script does not have
    ::_exit(0);
}
platform::PcKey ScriptKey() {
    ReportMoment();
    StartQuiet();
    return {static_cast<std::uint8_t>(script[nextKey++]), 0};
}

int forcedCard = 0;
void SeedNothing() {}
int placeDraws = 0;
int ForcedBelow(int n) {
    return n == kDrawnCards ? forcedCard : placeDraws++ % n;
}
void NoWait(std::uint16_t) {}

void PrintElapsedAtExit() {
    std::printf("elapsed=%d\n", Get(session.exitInfo, exitinfo::userElapsed));
    std::fflush(stdout);
}

std::vector<Moment> ParseMoments(const std::string& out) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos + 4 <= out.size()) {
        std::uint32_t n = 0;
        std::memcpy(&n, out.data() + pos, 4);
        pos += 4;
        if (pos + n > out.size()) break;
        parts.push_back(out.substr(pos, n));
        pos += n;
    }
    std::vector<Moment> moments;
    for (std::size_t i = 0; i + 47 <= parts.size(); i += 47) {
        Moment m;
        for (int r = 0; r < 23; ++r) {
            m.rows.push_back(parts[i + 2 * r]);
            m.attrs.push_back(parts[i + 2 * r + 1]);
        }
        m.sent = parts[i + 46];
        moments.push_back(m);
    }
    return moments;
}

// ---- the expected screens, drawn from the game's layout ---------------------

struct Grid {
    std::vector<std::string> rows = std::vector<std::string>(23, std::string(80, ' '));
    // The clear screen leaves its cells (and the colour) cyan on black.
    std::vector<std::string> attrs = std::vector<std::string>(23, std::string(80, '\x03'));
    void Put(int x, int y, const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            rows[y - 1][x - 1 + i] = text[i];
            attrs[y - 1][x - 1 + i] = static_cast<char>(attr);
        }
    }
    // Corners top-left, top-right, bottom-left, bottom-right, then horizontal, vertical.
    void Box(const char* c, int x, int y, int w, int h, std::uint8_t attr) {
        Put(x, y, c[0] + std::string(w, c[4]) + c[1], attr);
        for (int r = y + 1; r < y + h; ++r) Put(x, r, c[5] + std::string(w, ' ') + c[5], attr);
        Put(x, y + h, c[2] + std::string(w, c[4]) + c[3], attr);
    }
    void Single(int x, int y, int w, int h, std::uint8_t attr) {
        Box("\xDA\xBF\xC0\xD9\xC4\xB3", x, y, w, h, attr);
    }
    void Double(int x, int y, int w, int h, std::uint8_t attr) {
        Box("\xC9\xBB\xC8\xBC\xCD\xBA", x, y, w, h, attr);
    }
};

void DrawMenuPanel(Grid& g) {
    g.Single(45, 6, 33, 15, 0x1C);  // light red on blue
    g.Single(53, 9, 15, 8, 0x35);   // magenta on cyan
    g.Put(55, 10, "1. Begin spel", 0x34);
    g.Put(55, 12, "2. Top Tien  ", 0x34);
    g.Put(55, 14, "3. Help      ", 0x34);
    g.Put(55, 16, "4. Stoppen   ", 0x34);
}

Grid FixedScreenWithMenu(const std::string& minutes) {
    Grid g;
    g.Single(12, 1, 60, 2, 0x43);  // cyan on red
    g.Put(20, 2, "Fortuinvenster V1.00", 0x4E);
    g.Double(5, 8, 29, 8, 0x5E);   // yellow on magenta
    g.Double(5, 18, 30, 2, 0x6F);  // white on brown
    g.Put(7, 19, "U heeft nog     minuten over", 0x6A);
    g.Put(19, 19, minutes, 0x6A);
    DrawMenuPanel(g);
    return g;
}

void ExpectScreen(const Moment& m, const Grid& g, const char* what) {
    ASSERT_EQ(m.rows.size(), 23u) << what;
    for (int r = 0; r < 23; ++r) {
        EXPECT_EQ(Show(m.rows[r]), Show(g.rows[r])) << what << ", row " << r + 1;
        EXPECT_EQ(Show(m.attrs[r]), Show(g.attrs[r])) << what << ", attributes of row " << r + 1;
    }
}

class GameMenu : public pipelinetest::PipelineTest {
   protected:
    // Runs the game's menu on a fresh screen with the keys; `prepare` sets up the session.
    std::vector<Moment> Play(const std::string& keys, Caller caller, std::uint16_t timeLimit,
                             void (*prepare)() = nullptr) {
        std::string programDir = dir.path;
        run = bbsfiles::RunInChild([&] {
            ::signal(SIGALRM, SIG_DFL);
            ::alarm(10);  // a game that never waits for a key would hang the test
            Reset();      // the child's std::cout is bound to the console device again
            exitState = ExitState{};
            SetCaller(caller);
            session.programDir = programDir;
            session.systemDir = programDir;
            session.startDir = programDir.substr(0, programDir.size() - 1);
            Set(session.exitInfo, exitinfo::timeLimit, timeLimit);
            Set(session.exitInfo, exitinfo::userName, "Jan Jansen");
            Set(session.exitInfo, exitinfo::userElapsed, std::int16_t{30});
            script = keys;
            nextKey = 0;
            sentAtLastPoll = 0;
            StartQuiet();
            localKeyboard = {ScriptKeyAvailable, ScriptKey};
            gameRandom = {SeedNothing, ForcedBelow};
            roundWait = NoWait;
            sessionPoints = 0;
            if (prepare) prepare();
            RunGameMenu();
        });
        std::string out = run.output;
        std::size_t tail = out.find("elapsed=");
        if (tail != std::string::npos) out.resize(tail);
        return ParseMoments(out);
    }

    bbsfiles::ScratchDir dir{"menu"};
    bbsfiles::ChildRun run;
};

TEST_F(GameMenu, FixedScreenAndMenuPanel) {
    std::vector<Moment> m = Play("", Caller::Ansi, 60);
    ASSERT_EQ(m.size(), 1u);
    ExpectScreen(m[0], FixedScreenWithMenu("60"), "fixed screen");
}

TEST_F(GameMenu, OtherKeysAreIgnoredWithoutARedraw) {
    std::vector<Moment> m = Play("9x\r", Caller::Ansi, 60);
    ASSERT_EQ(m.size(), 4u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Show(m[i].sent), "") << "after key " << i;
}

TEST_F(GameMenu, HelpTextThenThePromptInBlinkingGreyOnBlack) {
    std::vector<Moment> m = Play("3 ", Caller::Avatar, 60);
    ASSERT_EQ(m.size(), 3u);
    Grid help = FixedScreenWithMenu("60");
    help.Single(45, 6, 33, 15, 0x34);  // drawn in the menu's red on cyan
    const char* lines[] = {"Tja, er valt eigenlijk weinig",
                           "uit te leggen, maar de bedoeling",
                           "is gewoon zoveel mogelijk punten",
                           "te winnen, en die worden omgezet",
                           "in minuten....",
                           "Let Wel Op... iedere kans kost",
                           "je 5 minuten........"};
    for (int i = 0; i < 7; ++i) help.Put(47, 8 + i, lines[i], 0x34);
    help.Put(47, 16, "      Veel Plezier...", 0x34);
    help.Put(55, 22, "Druk op een toets", 0x87);
    ExpectScreen(m[1], help, "help");

    // The background goes to black before the foreground turns blinking grey.
    const std::string& sent = m[1].sent;
    std::size_t last = sent.find("Veel Plezier...");
    std::size_t prompt = sent.find("Druk op een toets");
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(prompt, std::string::npos);
    std::string between = sent.substr(last, prompt - last);
    EXPECT_NE(between.find("\x16\x01\x04\x16\x01\x07\x16\x02"), std::string::npos) << Show(between);

    // The key removes the prompt (17 blanks, still blinking grey on black) and the menu comes back.
    Grid back = help;
    back.Put(55, 22, std::string(17, ' '), 0x87);
    DrawMenuPanel(back);
    ExpectScreen(m[2], back, "after help");
}

void TopTenOfThree() {
    scoreRecord = ScoreRecord{};
    ScoreRecord r;
    SetScoreName(r, 1, "Piet Pieters");
    SetScoreValue(r, 1, 120);
    SetScoreName(r, 2, std::string(20, 'N'));
    SetScoreValue(r, 2, 35);
    SetScoreName(r, 3, "Klaas");
    SetScoreValue(r, 3, -4);
    bbsfiles::WriteImageFile(session.programDir + "fortuinv.sco", r);
}

TEST_F(GameMenu, TopTenFromTheFileInsideTheMenuPanel) {
    std::vector<Moment> m = Play("2 ", Caller::Avatar, 60, TopTenOfThree);
    ASSERT_EQ(m.size(), 3u);
    Grid top = FixedScreenWithMenu("60");
    top.Single(45, 6, 33, 15, 0x34);
    top.Put(50, 7, " Fortuinvenster       score", 0x34);
    top.Put(50, 9, "Naam                  Score", 0x34);
    top.Put(47, 10, std::string(31, '\xC4'), 0x34);
    // Each name blank-filled to 20 characters, five blanks, the score.
    auto line = [](std::string name, const char* score) {
        return name + std::string(20 - name.size() + 5, ' ') + score;
    };
    top.Put(48, 11, line("Piet Pieters", "120"), 0x34);
    top.Put(48, 12, line(std::string(20, 'N'), "35"), 0x34);
    top.Put(48, 13, line("Klaas", "-4"), 0x34);
    for (int place = 4; place <= 10; ++place) top.Put(48, 10 + place, line("", "0"), 0x34);
    top.Put(55, 22, "Druk op een toets", 0x87);
    ExpectScreen(m[1], top, "top ten");

    const std::string& sent = m[1].sent;
    std::size_t prompt = sent.find("Druk op een toets");
    ASSERT_NE(prompt, std::string::npos);
    std::string before = sent.substr(0, prompt);
    EXPECT_NE(before.rfind("\x16\x01\x04\x16\x01\x07\x16\x02"), std::string::npos) << Show(before);
}

void (*prepareCase)() = nullptr;
void TwelvePointsWon() {
    sessionPoints = 12;
}
void StopCase() {
    session.savedExitHandler = PrintElapsedAtExit;
    if (prepareCase) prepareCase();
}

TEST_F(GameMenu, StopEntersTheTotalAndCorrectsTheMinutesUsedOnce) {
    struct Case {
        const char* what;
        void (*prepare)();
        std::int32_t points;
        int place;            // in the empty table
        const char* elapsed;  // userElapsed 30 before
    };
    const std::vector<Case> cases = {
        {"nothing won", nullptr, 0, 10, "elapsed=35\n"},
        {"12 won", TwelvePointsWon, 12, 1, "elapsed=23\n"},
    };
    for (const Case& c : cases) {
        bbsfiles::RemoveFile(dir.File("fortuinv.sco"));
        prepareCase = c.prepare;
        Play("4", Caller::Ansi, 60, StopCase);
        EXPECT_FALSE(run.returned) << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_NE(run.output.find(c.elapsed), std::string::npos) << c.what;
        ScoreRecord top = bbsfiles::ImageFromBytes<ScoreRecord>(
            bbsfiles::ReadFileBytes(dir.File("fortuinv.sco")));
        EXPECT_EQ(ScoreName(top, c.place), "Jan Jansen") << c.what;
        EXPECT_EQ(ScoreValue(top, c.place), c.points) << c.what;
    }
}

void ForceLosingCard() {
    forcedCard = 47;
}

TEST_F(GameMenu, ExactlyFiveMinutesBuyACard) {
    std::vector<Moment> m = Play("1", Caller::Ansi, 5, ForceLosingCard);
    ASSERT_EQ(m.size(), 2u);
    // Card 47 pays nothing: the counter shows 0 and the menu is back.
    EXPECT_EQ(m[1].rows[18].substr(18, 3), "0  ");
    EXPECT_NE(m[1].sent.find("1. Begin spel"), std::string::npos);
    EXPECT_EQ(m[1].sent.find("Sorry"), std::string::npos);
}

// A round first blanks the menu panel black on black, the background set first.
TEST_F(GameMenu, RoundBlanksTheMenuPanelWithTheBackgroundFirst) {
    GameRandom savedRandom = gameRandom;
    void (*savedWait)(std::uint16_t) = roundWait;
    gameRandom = {SeedNothing, ForcedBelow};
    roundWait = NoWait;
    forcedCard = 47;
    SetCaller(Caller::Avatar);
    ConsoleTextColor(4);  // the menu's red on cyan
    ConsoleTextBackground(3);
    Sent();
    Set(session.exitInfo, exitinfo::timeLimit, std::uint16_t{10});
    PlayRound();
    std::string sent = Sent();
    EXPECT_EQ(Show(sent.substr(0, 6)), Show(std::string("\x16\x01\x04\x16\x01\x00", 6)));
    EXPECT_EQ(Get(session.exitInfo, exitinfo::timeLimit), 5);
    gameRandom = savedRandom;
    roundWait = savedWait;
}

}  // namespace
