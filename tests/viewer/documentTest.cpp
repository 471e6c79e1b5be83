// Every command of the viewer document, seen through a window stand-in that records what the
// document tells it and dialogs that record the alerts.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include "../testUtil.h"
#include "viewer/document.h"
#include "viewerTestkit.h"

using namespace features;

using viewertest::featureFileText;
using viewertest::journal;
using viewertest::selectionOf;
using Lines = std::vector<std::string>;

namespace {

// Members are destroyed in reverse order, so the document goes before the window it points to.
// Keep the document declared last.
class DocumentTest : public ::testing::Test {
public:  // the table of refused queries arranges its cases through the fixture
    testutil::TempDir dir;
    viewertest::RecordingDialogs dialogs;
    viewertest::RecordingWindow window;
    ViewerDocument document;

    void SetUp() override {
        document.setWindow(&window);
        // The three image sizes all differ, so the sizes in the journal tell which image is shown.
        // Only tall.ppm is higher than the query image.
        viewertest::writePPM(dir.file("q.ppm"), 64, 48);
        viewertest::writePPM(dir.file("tall.ppm"), 32, 60);
        viewertest::writePPM(dir.file("flat.ppm"), 40, 20);
        testutil::writeFile(
            dir.file("q.f"),
            featureFileText({{1, 10, 10, {0, 0}}, {2, 20, 10, {10, 0}}, {3, 30, 10, {0, 10}}, {4, 40, 10, {5, 5}}}));
        // Against q1 and q2: total 0.
        testutil::writeFile(dir.file("a.f"), featureFileText({{1, 1, 1, {0, 0}}, {2, 2, 2, {10, 0}}}));
        // Against q1 and q2: b1 at distance 3 and b3 at distance 4, total 7.
        testutil::writeFile(dir.file("b.f"),
                            featureFileText({{1, 1, 1, {0, 3}}, {2, 2, 2, {100, 100}}, {3, 3, 3, {10, 4}}}));
        testutil::writeFile(dir.file("empty.f"), "0\n");
        // Ids that do not name positions of the list.
        testutil::writeFile(dir.file("farids.f"), featureFileText({{7, 1, 1, {50, 50}}}));
        // With q1 and q2 selected, b.f's total of 7 beats a.f's 0, so the second entry, flat.ppm,
        // wins.
        testutil::writeFile(dir.file("ab.db"), "tall.ppm a.f\nflat.ppm b.f\n");
    }

    // Loads the query image and features, selects q1 and q2 and loads a database.
    void prepareQuery(const std::string& databaseName) {
        // The image has to come first, because loadQueryFeatures refuses to load without one.
        document.loadQueryImage(dir.file("q.ppm"));
        document.loadQueryFeatures(dir.file("q.f"), false);
        // A failed ASSERT leaves only this method, not the calling test. It keeps the lines below
        // from using a missing list.
        ASSERT_TRUE(document.queryFeatures);
        (*document.queryFeatures)[0].selected = true;
        (*document.queryFeatures)[1].selected = true;
        document.loadDatabase(dir.file(databaseName), false);
        ASSERT_TRUE(document.database);
        // Drops the lines logged by the preparation, so a test compares only what its own commands
        // cause.
        journal.clear();
    }
};

TEST_F(DocumentTest, AFreshDocumentRefusesEveryCommandThatNeedsData) {
    EXPECT_EQ(document.matchType, 1);
    document.performQuery();
    // An images or features line gives the query side first and the result side second. The query
    // empties the result side before it checks anything, so even a refused query logs both lines.
    EXPECT_EQ(journal, (Lines{"images none none", "features none none", "alert no query image loaded", "refresh"}));
    journal.clear();
    document.selectAllFeatures();
    document.deselectAllFeatures();
    document.loadQueryFeatures(dir.file("q.f"), false);
    // The refused commands differ: selecting and deselecting only raise an alert, while loading
    // features also refreshes.
    EXPECT_EQ(journal, (Lines{"alert no query features loaded", "alert no query features loaded",
                              "alert no query image loaded", "refresh"}));
    EXPECT_FALSE(document.queryFeatures);
}

TEST_F(DocumentTest, LoadingAQueryImageFitsTheWindowToIt) {
    document.loadQueryImage(dir.file("q.ppm"));
    // The old pictures are taken away before the new one is loaded. The fit line gives query
    // width, result width and height; without a result the middle number is 0.
    EXPECT_EQ(journal,
              (Lines{"images none none", "features none none", "fit 64 0 48", "images 64x48 none", "refresh"}));
    ASSERT_NE(document.queryImage, nullptr);
    EXPECT_EQ(window.queryImage, document.queryImage);

    testutil::writeFile(dir.file("text.ppm"), "not an image\n");
    testutil::writeFile(dir.file("damaged.jpg"), "\xff\xd8\xff\xe0 not the rest of a picture");
    // The header claims 40000 by 30000 pixels but only three bytes follow. The next file claims
    // 16384 by 1 with the same three bytes.
    testutil::writeFile(dir.file("huge.ppm"), "P6\n40000 30000\n255\nxyz");
    testutil::writeFile(dir.file("wide.ppm"), "P6\n16384 1\n255\nxyz");
    // The empty name stands for the folder itself, which exists but is no image file. The first
    // round also shows that a failed load drops the good image loaded above.
    for (std::string name : {"missing.ppm", "text.ppm", "", "damaged.jpg", "huge.ppm", "wide.ppm"}) {
        SCOPED_TRACE(name);
        journal.clear();
        const std::string complaints =
            viewertest::standardErrorOf([&] { document.loadQueryImage(name.empty() ? dir.path() : dir.file(name)); });
        EXPECT_EQ(journal,
                  (Lines{"images none none", "features none none", "alert couldn't load image file", "refresh"}));
        EXPECT_EQ(document.queryImage, nullptr);
        // A failure is reported through the alert alone; nothing may reach standard error.
        EXPECT_EQ(complaints, "");
    }
}

TEST_F(DocumentTest, LoadingFeaturesReplacesTheOldOnesEvenOnFailure) {
    document.loadQueryImage(dir.file("q.ppm"));
    journal.clear();
    document.loadQueryFeatures(dir.file("q.f"), false);
    // The window is told to show no features before the new list arrives, so it does not go on
    // pointing to the list being replaced.
    EXPECT_EQ(journal, (Lines{"images 64x48 none", "features none none", "features 4 none", "refresh"}));
    ASSERT_TRUE(document.queryFeatures);
    EXPECT_EQ(window.queryFeatures, document.queryFeatures.get());

    journal.clear();
    document.loadQueryFeatures(dir.file("q.f"), true);  // not a key file
    EXPECT_EQ(journal,
              (Lines{"images 64x48 none", "features none none", "alert couldn't load feature data file", "refresh"}));
    EXPECT_FALSE(document.queryFeatures);
    // The window holds a plain pointer into the document's list, so it has to be null once that
    // list is gone.
    EXPECT_EQ(window.queryFeatures, nullptr);
}

TEST_F(DocumentTest, ADatabaseLoadsWithoutQueryAndAFailedLoadDropsTheOldOne) {
    document.loadDatabase(dir.file("ab.db"), false);
    EXPECT_EQ(journal, (Lines{"images none none", "features none none", "refresh"}));
    ASSERT_TRUE(document.database);
    EXPECT_EQ(document.database->size(), 2u);

    // The first pair is good and the second names a missing feature file, which is enough to lose
    // the whole database, the earlier one included.
    testutil::writeFile(dir.file("broken.db"), "tall.ppm a.f\nflat.ppm missing.f\n");
    journal.clear();
    document.loadDatabase(dir.file("broken.db"), false);
    EXPECT_EQ(journal, (Lines{"images none none", "features none none", "alert couldn't load database", "refresh"}));
    EXPECT_FALSE(document.database);

    // A new query image keeps the database.
    document.loadDatabase(dir.file("ab.db"), false);
    document.loadQueryImage(dir.file("q.ppm"));
    EXPECT_TRUE(document.database);
}

TEST_F(DocumentTest, SelectAllAndDeselectAllTouchOnlyTheQueryFeatures) {
    prepareQuery("ab.db");
    document.selectAllFeatures();
    EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{true, true, true, true}));
    document.deselectAllFeatures();
    EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{false, false, false, false}));
    // Both commands change flags in place, so a refresh is enough and the window is not given its
    // lists again.
    EXPECT_EQ(journal, (Lines{"refresh", "refresh"}));
}

// q1 at (0,0) is nearest to b1 at (0,3), distance 3, and q2 at (10,0) to b3 at (10,4), distance 4.
// Hence b1 and b3 end up selected and b2 does not.
TEST_F(DocumentTest, AQueryShowsTheWinnerAndMarksExactlyTheMatchedFeatures) {
    prepareQuery("ab.db");
    FeatureList& entryB = (*document.database)[1].features;
    entryB[1].selected = true;  // left over; the winner's flags are replaced too
    document.performQuery();
    // The height is the larger of the two images, here 48 against 20. The features line counts
    // whole lists, not selected features.
    EXPECT_EQ(journal, (Lines{"images 64x48 none", "features 4 none", "fit 64 40 48", "images 64x48 40x20",
                              "features 4 3", "refresh"}));
    EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(selectionOf(entryB), (std::vector<bool>{true, false, true}));
    // The window gets the list inside the database, not a copy, so the result must be dropped
    // whenever the database is replaced.
    EXPECT_EQ(window.resultFeatures, &entryB);
    ASSERT_NE(document.resultImage, nullptr);
    EXPECT_EQ(window.resultImage, document.resultImage);

    // A taller result sets the height; loading features drops the result.
    testutil::writeFile(dir.file("ba.db"), "tall.ppm b.f\n");
    // From here on entryB refers to a list of the replaced database and must not be used.
    document.loadDatabase(dir.file("ba.db"), false);
    EXPECT_EQ(document.resultImage, nullptr);
    journal.clear();
    // No new selection is needed: the first query left q1 and q2 selected, as both were matched.
    document.performQuery();
    EXPECT_EQ(journal[2], "fit 64 32 60");
    document.loadQueryFeatures(dir.file("q.f"), false);
    EXPECT_EQ(document.resultImage, nullptr);
    EXPECT_EQ(window.resultFeatures, nullptr);
}

TEST_F(DocumentTest, TheMatchTypeComesFromTheWindow) {
    // Entry 1: one candidate at distance 3 (type 1: 3, type 2: 3e-100 per feature);
    // entry 2: two candidates at distance 1 (type 1: 1, type 2: 1 per feature).
    testutil::writeFile(dir.file("one.f"), featureFileText({{1, 1, 1, {3, 0}}}));
    testutil::writeFile(dir.file("two.f"), featureFileText({{1, 1, 1, {1, 0}}, {2, 2, 2, {-1, 0}}}));
    testutil::writeFile(dir.file("types.db"), "tall.ppm one.f\nflat.ppm two.f\n");
    prepareQuery("types.db");
    // Leaves q1 as the only selected feature, so each total is the score of a single match.
    document.deselectAllFeatures();
    (*document.queryFeatures)[0].selected = true;
    document.performQuery();
    EXPECT_EQ(window.resultFeatures, &(*document.database)[0].features);

    // Only the window changes, not the document, so the query has to ask the window for the type
    // each time. The first query left q1 selected, so both run on the same input.
    window.type = 2;
    document.performQuery();
    EXPECT_EQ(window.resultFeatures, &(*document.database)[1].features);
}

// The cases also fix the order of the checks. Without features the missing database goes
// unmentioned, and without a database the freshly loaded, unselected features do.
TEST_F(DocumentTest, EveryRefusedQueryEmptiesTheResultViewAndSaysWhy) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas capture nothing and reach the
        // fixture through their argument.
        void (*arrange)(DocumentTest&);
        const char* alert;
    };
    const Case cases[] = {
        {"no features", [](DocumentTest& t) { t.document.loadQueryImage(t.dir.file("q.ppm")); },
         "no query features loaded"},
        {"no database",
         [](DocumentTest& t) {
             t.document.loadQueryImage(t.dir.file("q.ppm"));
             t.document.loadQueryFeatures(t.dir.file("q.f"), false);
         },
         "no image database loaded"},
        {"nothing selected",
         [](DocumentTest& t) {
             t.prepareQuery("ab.db");
             t.document.deselectAllFeatures();
         },
         "no features selected"},
        {"bad match type",
         [](DocumentTest& t) {
             t.prepareQuery("ab.db");
             t.window.type = 3;
         },
         "query failed"},
        {"empty database",
         [](DocumentTest& t) {
             // An empty file loads as a database with no entries, so prepareQuery succeeds and the
             // refusal comes from the query finding no winner.
             testutil::writeFile(t.dir.file("none.db"), "");
             t.prepareQuery("none.db");
         },
         "no matching image found in database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to an empty document through its own commands.
        document.loadQueryImage(dir.file("missing.ppm"));
        document.loadDatabase(dir.file("missing.db"), false);
        // The document's commands do not reset the window's match type, so the 3 from an earlier
        // case would otherwise spoil the next one.
        window.type = 1;
        c.arrange(*this);
        const std::vector<bool> before =
            document.queryFeatures ? selectionOf(*document.queryFeatures) : std::vector<bool>{};
        // Removes the alerts of the failed loads above and whatever the arrangement logged.
        journal.clear();
        document.performQuery();
        const std::string features = document.queryFeatures ? "features 4 none" : "features none none";
        EXPECT_EQ(journal, (Lines{"images 64x48 none", features, std::string("alert ") + c.alert, "refresh"}));
        EXPECT_EQ(window.resultImage, nullptr);
        EXPECT_EQ(window.resultFeatures, nullptr);
        if (document.queryFeatures) {
            // A refused query must leave the user's selection alone, so flags may change only
            // after every check has passed.
            EXPECT_EQ(selectionOf(*document.queryFeatures), before);
        }
    }
}

// The winner is known before its image is loaded, but the flags may be replaced only once the
// image is there. Otherwise the entry would end as true, false, true.
TEST_F(DocumentTest, AnUnreadableResultImageLeavesTheSelectionsAsTheUserMadeThem) {
    testutil::writeFile(dir.file("damaged.jpg"), "\xff\xd8\xff\xe0 not the rest of a picture");
    for (const char* image : {"gone.ppm", "damaged.jpg"}) {
        SCOPED_TRACE(image);
        testutil::writeFile(dir.file("lost.db"), std::string(image) + " b.f\n");
        prepareQuery("lost.db");
        // The reference is taken anew in each round, since prepareQuery replaces the database.
        FeatureList& entry = (*document.database)[0].features;
        entry[1].selected = true;
        document.performQuery();
        EXPECT_EQ(journal,
                  (Lines{"images 64x48 none", "features 4 none", "alert couldn't load result image file", "refresh"}));
        EXPECT_EQ(document.resultImage, nullptr);
        EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{true, true, false, false}));
        EXPECT_EQ(selectionOf(entry), (std::vector<bool>{false, true, false}));
    }
}

// A match marks its features only if both ids name a position in their lists. If one side fails,
// the other stays unmarked too, yet the old flags are still cleared.
TEST_F(DocumentTest, MatchesWhoseIdsNameNoFeatureMarkNothing) {
    // An entry without features wins with match type 1 (every match scores 1e100, id2 0).
    testutil::writeFile(dir.file("empty.db"), "flat.ppm a.f\ntall.ppm empty.f\n");
    prepareQuery("empty.db");
    document.performQuery();
    EXPECT_EQ(journal.back(), "refresh");
    // The empty entry wins with two scores of 1e100 against a.f's total of 0, so the result list
    // is shown with 0 features.
    EXPECT_EQ(journal[journal.size() - 2], "features 4 0");
    EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{false, false, false, false}));

    // An entry whose only feature claims id 7.
    testutil::writeFile(dir.file("far.db"), "flat.ppm farids.f\n");
    document.loadDatabase(dir.file("far.db"), false);
    (*document.queryFeatures)[0].selected = true;
    // The feature had to be selected again because the query before cleared every flag. Id 7 lies
    // beyond a list of one, so q1 loses its flag as well.
    document.performQuery();
    EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(selectionOf((*document.database)[0].features), (std::vector<bool>{false}));

    // A query feature whose id lies beyond its list.
    testutil::writeFile(dir.file("qfar.f"), featureFileText({{9, 10, 10, {0, 0}}}));
    document.loadQueryFeatures(dir.file("qfar.f"), false);
    document.loadDatabase(dir.file("ab.db"), false);
    document.selectAllFeatures();
    document.performQuery();
    EXPECT_EQ(selectionOf(*document.queryFeatures), (std::vector<bool>{false}));
    // The feature at (0,0) matches b1 at distance 3, which beats a.f's 0. Although b1's id is
    // valid, it stays unmarked because the query id 9 is not.
    EXPECT_EQ(selectionOf((*document.database)[1].features), (std::vector<bool>{false, false, false}));
}

}  // namespace
