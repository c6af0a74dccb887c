/*
 * Checks the top ten table in three layers: where InsertScore puts a result in memory, what the
 * 440 bytes on disk look like, and what is kept when many processes enter results together.
 * scoreRecord is the table in memory that the calls under test share, so tests set or clear it to
 * control what a call starts from. EnterResultInTopTen is expected to read the file afresh before
 * it inserts. Calls that end the program run in a child through EXPECT_EXIT, and the parent then
 * looks at the file.
 */
#include "game/score_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

namespace {

// Names the places P1, P2 and so on, so a test can tell which entry moved. scores[0] belongs to
// place 1, and the vector must hold at least kPlaces values.
ScoreRecord TableOf(const std::vector<std::int32_t>& scores) {
    ScoreRecord r;
    for (int place = 1; place <= kPlaces; ++place) {
        SetScoreName(r, place, "P" + std::to_string(place));
        SetScoreValue(r, place, scores[place - 1]);
    }
    return r;
}

struct InsertCase {
    const char* what;
    std::vector<std::int32_t> before;
    std::int32_t points;
    int expectedPlace;  // 0: nothing changes
    std::vector<std::int32_t> after;
};
// The case's name in test output, not its bytes.
void PrintTo(const InsertCase& c, std::ostream* os) {
    *os << c.what;
}

class InsertScoreTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertScoreTest, PlacesTheResultByTheBottomUpRule) {
    const InsertCase& c = GetParam();
    scoreRecord = TableOf(c.before);
    InsertScore("NEW", c.points);
    for (int place = 1; place <= kPlaces; ++place)
        EXPECT_EQ(ScoreValue(scoreRecord, place), c.after[place - 1])
            << c.what << " place " << place;
    if (c.expectedPlace > 0) {
        EXPECT_EQ(ScoreName(scoreRecord, c.expectedPlace), "NEW") << c.what;
    } else {
        EXPECT_EQ(scoreRecord.bytes, TableOf(c.before).bytes) << c.what;
    }
}

// The cases fix how ties go: 50 lands below both 50s at place 5, yet 0 points replace the 0 at
// place 10, where no lower place is left. There the points are the same before and after, and the
// name NEW is what shows the insertion.
INSTANTIATE_TEST_SUITE_P(Table, InsertScoreTest,
                         ::testing::Values(InsertCase{"empty table, 0 points",
                                                      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                      0,
                                                      10,
                                                      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                           InsertCase{"50 goes below both 50s",
                                                      {90, 70, 50, 50, 40, 30, 20, 10, 5, 0},
                                                      50,
                                                      5,
                                                      {90, 70, 50, 50, 50, 40, 30, 20, 10, 5}},
                                           InsertCase{"100 becomes place 1",
                                                      {90, 70, 50, 50, 40, 30, 20, 10, 5, 0},
                                                      100,
                                                      1,
                                                      {100, 90, 70, 50, 50, 40, 30, 20, 10, 5}},
                                           InsertCase{"0 replaces place 10 under 5",
                                                      {90, 70, 50, 50, 40, 30, 20, 10, 5, 0},
                                                      0,
                                                      10,
                                                      {90, 70, 50, 50, 40, 30, 20, 10, 5, 0}},
                                           InsertCase{"3 is below place 10",
                                                      {90, 70, 50, 50, 40, 30, 20, 10, 8, 5},
                                                      3,
                                                      0,
                                                      {90, 70, 50, 50, 40, 30, 20, 10, 8, 5}},
                                           InsertCase{"out of order table: no rule fits",
                                                      {10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                                                      5,
                                                      0,
                                                      {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
                                           InsertCase{"negative points on an all-negative tail",
                                                      {90, 70, 50, 50, 40, 30, 20, 10, -5, -10},
                                                      -7,
                                                      10,
                                                      {90, 70, 50, 50, 40, 30, 20, 10, -5, -7}}));

TEST(InsertScoreTest, ShiftedPlacesKeepTheirNames) {
    scoreRecord = TableOf({90, 70, 50, 50, 40, 30, 20, 10, 5, 0});
    // 60 lies between 70 at place 2 and 50 at place 3, so NEW takes place 3, P3 to P9 move down
    // one and P10 drops out.
    InsertScore("NEW", 60);
    EXPECT_EQ(ScoreName(scoreRecord, 2), "P2");
    EXPECT_EQ(ScoreName(scoreRecord, 3), "NEW");
    EXPECT_EQ(ScoreName(scoreRecord, 4), "P3");
    EXPECT_EQ(ScoreName(scoreRecord, 10), "P9");
}

class ScoreFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // The process id keeps runs side by side apart, and the test name keeps tests apart. A
        // parameterized test has a slash in its name, so its path gains a level, which
        // create_directories makes as well.
        dir = std::filesystem::temp_directory_path() /
              ("tavo-score-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "fortuinv.sco").string();
        scoreRecord = ScoreRecord{};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A file that is missing or cannot be opened gives an empty vector, so tests assert the size
    // before they index the bytes.
    std::vector<std::uint8_t> FileBytes() {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(ScoreFileTest, MissingFileIsCreatedAsFourHundredFortyZeroBytes) {
    LoadScoreFile(path);
    EXPECT_EQ(FileBytes(), std::vector<std::uint8_t>(440, 0));
}

TEST_F(ScoreFileTest, FirstCallerStoppingWithNoPointsTakesPlaceTen) {
    EnterResultInTopTen(path, "Jan Klaassen", 0);
    std::vector<std::uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 440u);
    // A name takes 36 bytes with its length first, so place 10 starts at 9 * 36 = 324. The points
    // start at 360 with 4 bytes each, which puts those of place 10 at 360 + 9 * 4 = 396.
    EXPECT_EQ(bytes[324], 12);
    EXPECT_EQ(std::string(bytes.begin() + 325, bytes.begin() + 337), "Jan Klaassen");
    EXPECT_EQ(bytes[396], 0);
}

TEST_F(ScoreFileTest, TheUnusedTailIsCarriedOverAndScoresAreLittleEndian) {
    std::vector<std::uint8_t> image(440, 0);
    // Forty different values, 144 to 183 after the cast, so a shifted or cleared tail would show.
    for (int i = 400; i < 440; ++i) image[i] = static_cast<std::uint8_t>(i);
    image[360] = 0x10;  // place 1 scores 0x00000110 = 272
    image[361] = 0x01;
    // The temporary stream closes at the end of this statement, so the image is in the file before
    // the next call reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(image.data()), 440);

    EnterResultInTopTen(path, "X", 300);
    std::vector<std::uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 440u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 400, bytes.end()),
              std::vector<std::uint8_t>(image.begin() + 400, image.end()));
    EXPECT_EQ(bytes[0], 1);             // "X" is place 1
    EXPECT_EQ(bytes[360], 300 & 0xFF);  // 300 = 0x012C
    EXPECT_EQ(bytes[361], 1);
    EXPECT_EQ(bytes[364], 0x10);  // the old place 1 moved down
}

TEST_F(ScoreFileTest, AResultEnteredByAnotherNodeMeanwhileIsKept) {
    EnterResultInTopTen(path, "Node one", 40);
    scoreRecord = ScoreRecord{};  // the second node's memory never saw it
    // If this call inserted into the empty table in memory and saved that, Node one would be gone
    // from the file.
    EnterResultInTopTen(path, "Node two", 30);
    LoadScoreFile(path);
    EXPECT_EQ(ScoreName(scoreRecord, 1), "Node one");
    EXPECT_EQ(ScoreName(scoreRecord, 2), "Node two");
}

TEST_F(ScoreFileTest, ShortFileStopsTheProgramWithARunTimeError) {
    std::ofstream(path, std::ios::binary) << std::string(100, '\0');
    EXPECT_EXIT(LoadScoreFile(path), ::testing::ExitedWithCode(100), "");
}

// A score file that is there but cannot be opened is an error, never replaced
// by the empty table in memory.
// Root opens and creates anything, so the child that must fail gives root up.
void WithoutRoot() {
    if (::geteuid() != 0) return;
    // The group goes first, since a process that has given up root may no longer change it. Status
    // 99 differs from the expected 5, so a failed switch cannot pass for the error under test.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(99);
}

TEST_F(ScoreFileTest, AnUnopenableFileIsNotReplaced) {
    EnterResultInTopTen(path, "A", 10);
    std::vector<std::uint8_t> before = FileBytes();
    // Read permission stays so that the test can fetch the bytes again for the comparison.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // The empty table now differs from the file, so writing it over the file would show in the
    // bytes.
    scoreRecord = ScoreRecord{};
    EXPECT_EXIT(
        {
            WithoutRoot();
            LoadScoreFile(path);
        },
        ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(ScoreFileTest, SavingNeverLeavesAShortFile) {
    EnterResultInTopTen(path, "A", 10);
    std::vector<std::uint8_t> before = FileBytes();
    // No room for the new file beside the old one: the save fails and the old file stays whole.
    if (::geteuid() != 0) {
        // Without write permission on the directory no new entry can be made in it. As root the
        // mode is left alone, because the child gives root up and then no longer owns the
        // directory.
        std::filesystem::permissions(
            dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_EXIT(
        {
            WithoutRoot();
            SaveScoreFile(path);
        },
        ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(FileBytes(), before);
    // TearDown cannot delete the file until the directory is writable again.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
}

}  // namespace

namespace {

// Nodes stopping within the same moment: each a process of its own entering a
// result of its own, all let go at once.
struct RaceCase {
    int nodes;
    bool fileExists;
};
// The case's name in test output, not its bytes.
void PrintTo(const RaceCase& c, std::ostream* os) {
    *os << c.nodes << " nodes, " << (c.fileExists ? "existing file" : "new file");
}

// Test names may hold just letters, digits and underscores, so the text from PrintTo would not do
// here.
std::string RaceName(const ::testing::TestParamInfo<RaceCase>& info) {
    return std::to_string(info.param.nodes) + "Nodes" +
           (info.param.fileExists ? "OnAnExistingFile" : "OnANewSystem");
}

// ScoreFileTest already brings ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring that base a second time.
class ManyNodesStopping : public ScoreFileTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(ManyNodesStopping, EveryResultThatRanksIsKept) {
    const RaceCase& c = GetParam();
    if (c.fileExists) {
        ScoreRecord seeded;
        for (int place = 1; place <= kPlaces; ++place) {
            SetScoreName(seeded, place, "Seed " + std::to_string(place));
            // The seeds score -1 to -10, in falling order and below what a node enters, so nodes
            // push seeds out from the bottom.
            SetScoreValue(seeded, place, -place);
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(seeded.bytes.data()), 440);
    }
    // The pipe is the starting gate: nothing is written to it, and a read returns 0 once every
    // write end is closed. Each child therefore closes its own copy first, or it would wait for
    // itself.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int n = 1; n <= c.nodes; ++n) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) < 0) {
            }
            scoreRecord = ScoreRecord{};
            // Points rise with the node number, so the final order does not depend on which node
            // reaches the file first.
            EnterResultInTopTen(path, "Node " + std::to_string(n), 1000 + n);
            // _Exit skips the rest of the test and the fixture's TearDown, which would delete the
            // directory under the other nodes.
            std::_Exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // every node goes at once
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::vector<std::uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 440u);
    ScoreRecord table;
    std::copy(bytes.begin(), bytes.end(), table.bytes.begin());
    // The best ten results are the ten highest node numbers; below them, when
    // fewer than ten nodes played, the seeded table's best.
    for (int place = 1; place <= kPlaces; ++place) {
        // With 20 nodes, place 1 belongs to node 20 and place 10 to node 11. With 5 nodes, place 6
        // gives 0 and should hold Seed 1.
        int node = c.nodes + 1 - place;
        if (node >= 1) {
            EXPECT_EQ(ScoreName(table, place), "Node " + std::to_string(node)) << "place " << place;
            EXPECT_EQ(ScoreValue(table, place), 1000 + node) << "place " << place;
        } else if (c.fileExists) {
            EXPECT_EQ(ScoreName(table, place), "Seed " + std::to_string(place - c.nodes))
                << "place " << place;
        }
    }
    // No temporary is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        entries += e.path().filename() != "fortuinv.sco";
    EXPECT_EQ(entries, 0);
}

INSTANTIATE_TEST_SUITE_P(Together, ManyNodesStopping,
                         ::testing::Values(RaceCase{5, true}, RaceCase{10, false},
                                           RaceCase{20, true}, RaceCase{20, false},
                                           RaceCase{50, true}, RaceCase{50, false}),
                         RaceName);

}  // namespace
