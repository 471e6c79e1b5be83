// The database file rules and the search over the database.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../testUtil.h"
#include "viewer/database.h"
#include "viewerTestkit.h"

using namespace features;

using viewertest::featureFileText;

namespace {

// One database file text and what loading it should give. An empty list still means a successful
// load, only with no entries.
struct DatabaseFileCase {
    const char* content;
    std::vector<std::string> imageNames;  // expected entries, without the folder prefix
};

class DatabaseFile : public ::testing::Test {
protected:
    testutil::TempDir dir;
    void SetUp() override {
        testutil::writeFile(dir.file("a.f"), featureFileText({{1, 3, 4, {1.0, 2.0}}}));
        testutil::writeFile(dir.file("b.f"), featureFileText({{1, 5, 6, {3.0}}, {2, 7, 8, {4.0}}}));
    }
};

// A pair counts only once some character follows its second name. "i1.ppm a.f\ni2.ppm b.f" ends
// right after b.f and gives one entry, while the same text with a trailing space gives two.
TEST_F(DatabaseFile, PairsNeedACharacterAfterTheirSecondName) {
    const DatabaseFileCase cases[] = {
        {"i1.ppm a.f\ni2.ppm b.f\n", {"i1.ppm", "i2.ppm"}},
        {"i1.ppm a.f\ni2.ppm b.f", {"i1.ppm"}},  // the last pair ends the file
        {"i1.ppm a.f\ni2.ppm b.f ", {"i1.ppm", "i2.ppm"}},
        {"", {}},
        {"\n\n", {}},
        {"i1.ppm a.f\ni2.ppm\n", {"i1.ppm"}},                      // an unpaired name is ignored
        {"  i1.ppm\ta.f  i2.ppm\n\nb.f\n", {"i1.ppm", "i2.ppm"}},  // any whitespace separates
        {"/abs/i1.ppm a.f\n", {"/abs/i1.ppm"}},                    // prefixed even when absolute
    };
    for (const DatabaseFileCase& c : cases) {
        SCOPED_TRACE(c.content);
        testutil::writeFile(dir.file("x.db"), c.content);
        FeatureDatabase database;
        // An incomplete or empty list is no error: load returns true for every case here, and only
        // the number of entries changes.
        ASSERT_TRUE(database.load(dir.file("x.db"), false));
        // This must stop the test on a mismatch, since the loop below indexes imageNames by the
        // database's size.
        ASSERT_EQ(database.size(), c.imageNames.size());
        for (size_t i = 0; i < database.size(); ++i) {
            // The folder and a slash go in front of the name as it stands, so "/abs/i1.ppm"
            // becomes the folder followed by "//abs/i1.ppm".
            EXPECT_EQ(database[i].imagePath, dir.path() + "/" + c.imageNames[i]);
        }
    }
}

// The files are named in the order b.f, a.f, so a mix-up of entries and feature lists would show
// in the counts 2 and 1.
TEST_F(DatabaseFile, EntriesOwnTheFeaturesOfTheirFiles) {
    testutil::writeFile(dir.file("x.db"), "i1.ppm b.f\ni2.ppm a.f\n");
    FeatureDatabase database;
    ASSERT_TRUE(database.load(dir.file("x.db"), false));
    ASSERT_EQ(database.size(), 2u);
    ASSERT_EQ(database[0].features.size(), 2u);
    EXPECT_EQ(database[0].features[1].x, 7);
    EXPECT_EQ(database[0].features[1].descriptor, std::vector<double>{4.0});
    ASSERT_EQ(database[1].features.size(), 1u);
    EXPECT_EQ(database[1].features[0].descriptor, (std::vector<double>{1.0, 2.0}));
}

// Each failure follows a good load, so an empty database proves that the old entries were dropped
// and not merely that nothing was added.
TEST_F(DatabaseFile, FailuresLeaveAnEmptyDatabase) {
    FeatureDatabase database;
    testutil::writeFile(dir.file("good.db"), "i1.ppm a.f\n");
    ASSERT_TRUE(database.load(dir.file("good.db"), false));
    ASSERT_EQ(database.size(), 1u);

    EXPECT_FALSE(database.load(dir.file("missing.db"), false));
    EXPECT_TRUE(database.empty());

    // The first pair is valid and the second names a feature file that does not exist. One bad
    // pair fails the whole load, and the good entry before it is not kept.
    testutil::writeFile(dir.file("bad.db"), "i1.ppm a.f\ni2.ppm missing.f\n");
    ASSERT_TRUE(database.load(dir.file("good.db"), false));
    EXPECT_FALSE(database.load(dir.file("bad.db"), false));
    EXPECT_TRUE(database.empty());
}

// The second argument of load selects the format; the extension of the database file plays no
// part.
TEST_F(DatabaseFile, TheMenuNotTheFileDecidesTheFeatureFormat) {
    std::string key = "1 128\n7.5 3.2 1.0 0.5\n";
    // The header promises one feature with 128 descriptor numbers, so exactly 128 values follow.
    for (int i = 0; i < 128; ++i) key += std::to_string(i) + " ";
    testutil::writeFile(dir.file("k.key"), key + "\n");
    testutil::writeFile(dir.file("x.kdb"), "i1.ppm k.key\n");
    testutil::writeFile(dir.file("x.db"), "i1.ppm a.f\n");

    FeatureDatabase database;
    ASSERT_TRUE(database.load(dir.file("x.kdb"), true));
    ASSERT_EQ(database.size(), 1u);
    ASSERT_EQ(database[0].features.size(), 1u);
    EXPECT_EQ(database[0].features[0].type, 9);
    // In a key file y comes before x, and both are rounded: 7.5 3.2 gives y 8 and x 3.
    EXPECT_EQ(database[0].features[0].x, 3);
    EXPECT_EQ(database[0].features[0].y, 8);
    // A normal feature file read as a key file declares no descriptor length of 128.
    EXPECT_FALSE(database.load(dir.file("x.db"), true));
}

TEST_F(DatabaseFile, APathWithoutFolderGivesNamesRelativeToTheCurrentFolder) {
    testutil::writeFile(dir.file("x.db"), "i1.ppm a.f\n");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    FeatureDatabase database;
    const bool loaded = database.load("x.db", false);
    // The old folder is restored before the load result is checked. A failed ASSERT leaves the
    // test at once and would otherwise keep later tests in the temporary folder.
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(database.size(), 1u);
    EXPECT_EQ(database[0].imagePath, "i1.ppm");
}

// Ids count from 1 in list order, so id 1 names index 0.
FeatureList listOf(const std::vector<std::vector<double>>& descriptors) {
    FeatureList list;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        Feature f;
        f.id = static_cast<int>(i) + 1;
        f.descriptor = descriptors[i];
        list.push_back(f);
    }
    return list;
}

FeatureDatabase databaseOf(const std::vector<FeatureList>& lists) {
    FeatureDatabase database;
    for (size_t i = 0; i < lists.size(); ++i) database.push_back({"img" + std::to_string(i), lists[i]});
    return database;
}

// With match type 1 a selected feature scores its distance to the nearest candidate, and an
// entry's total is the sum. For the last entry, 0 and 10 against 1 give 1 + 9 = 10.
TEST(QueryDatabase, TheGreatestTotalWinsAndTiesKeepTheEarlierEntry) {
    const FeatureList selected = listOf({{0.0}, {10.0}});
    const FeatureDatabase database = databaseOf({
        listOf({{0.0}, {10.0}}),  // total 0
        listOf({{3.0}, {14.0}}),  // total 3 + 4 = 7
        listOf({{4.0}, {13.0}}),  // total 4 + 3 = 7, a tie with the earlier entry
        listOf({{1.0}}),          // total 1 + 9 = 10, the greatest
    });
    int bestIndex = 99;
    FeatureMatchList bestMatches;
    double bestScore = 0.0;
    ASSERT_TRUE(queryDatabase(selected, database, bestIndex, bestMatches, bestScore, 1));
    EXPECT_EQ(bestIndex, 3);
    EXPECT_EQ(bestScore, 10.0);

    const FeatureDatabase tied =
        databaseOf({listOf({{0.0}, {10.0}}), listOf({{3.0}, {14.0}}), listOf({{4.0}, {13.0}})});
    // The output variables still hold the first query's results. Two matches afterwards show that
    // the list is replaced, not appended to.
    ASSERT_TRUE(queryDatabase(selected, tied, bestIndex, bestMatches, bestScore, 1));
    EXPECT_EQ(bestIndex, 1);
    EXPECT_EQ(bestScore, 7.0);
    ASSERT_EQ(bestMatches.size(), 2u);
    EXPECT_EQ(bestMatches[0].id1, 1);
    EXPECT_EQ(bestMatches[0].id2, 1);
    EXPECT_EQ(bestMatches[0].score, 3.0);
    EXPECT_EQ(bestMatches[1].id2, 2);
}

// An empty database counts as a successful query, with index -1 and the score -1e100 telling that
// nothing won. Callers have to check the index before using it.
TEST(QueryDatabase, AnEmptyDatabaseNamesNoWinnerAndABadMatchTypeFails) {
    const FeatureList selected = listOf({{2.0}});
    int bestIndex = 7;
    FeatureMatchList bestMatches;
    double bestScore = 0.0;
    ASSERT_TRUE(queryDatabase(selected, FeatureDatabase(), bestIndex, bestMatches, bestScore, 1));
    EXPECT_EQ(bestIndex, -1);
    EXPECT_EQ(bestScore, -1e100);
    EXPECT_TRUE(bestMatches.empty());

    const FeatureDatabase database = databaseOf({listOf({{3.0}})});
    EXPECT_FALSE(queryDatabase(selected, database, bestIndex, bestMatches, bestScore, 3));
    EXPECT_FALSE(queryDatabase(selected, database, bestIndex, bestMatches, bestScore, 0));
}

}  // namespace
