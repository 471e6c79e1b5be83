// The main window for real: its widget tree, its menu table, every menu command driven through
// the menu bar with recording dialogs, and the layout after loading and querying.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../testUtil.h"
#include "viewer/imageview.h"
#include "viewer/window.h"
#include "viewerTestkit.h"

using namespace features;

using viewertest::journal;
using Lines = std::vector<std::string>;

namespace {

// Checks the real ViewerWindow, wired to a real ViewerDocument, through its widgets and its menu.
// The fixture builds the pair for each test, and choose() sets the file chooser's answer before
// running a menu item's callback. Results are then read from the widgets, from the document and
// from the journal that the recording dialogs fill. Tests that need a mapped window call show()
// and wait for its exposure first. Without a DISPLAY the tests are skipped.
struct Geometry {
    int x, y, w, h;
    bool operator==(const Geometry& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// Lets a failed comparison print readable rectangles: {0, 25, 600, 275} appears as "0,25 600x275".
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.x << "," << g.y << " " << g.w << "x" << g.h;
}
Geometry geometryOf(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

class WindowTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    // Declared before the document and the window, so the recorders are in place before either
    // exists and are removed after both are gone. Its constructor also empties the journal for
    // each test.
    viewertest::RecordingDialogs dialogs;
    ViewerDocument document;
    std::unique_ptr<ViewerWindow> window;

    // A skip or failed assertion returns before the window is made, leaving the pointer null.
    // Document and window are then linked in both directions, as commands go one way and display
    // updates the other.
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(viewertest::openDisplay()) << "the X display does not answer";
        window = std::make_unique<ViewerWindow>();
        window->setDocument(&document);
        document.setWindow(window.get());
    }

    void TearDown() override {
        // Runs after a skipped SetUp too, hence the null check. An FLTK group deletes its
        // children, so the menu bar and both views go with the main window.
        if (window) delete window->mainWindow;  // the program never frees it; the tests do
    }

    // Chooses a menu item as a click would, answering a file chooser with the given path.
    void choose(const char* path, const char* answer = nullptr) {
        // The path must spell the labels as the menu table does, ampersands included.
        const Fl_Menu_Item* item = window->menuBar->find_item(path);
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_NE(item, nullptr) << path;
        // Must be set before picked(), which runs the callback before it returns. The null default
        // also replaces an earlier answer, so a command without a file acts as cancelled.
        viewertest::RecordingDialogs::chooserAnswer = answer;
        window->menuBar->picked(item);
        // Handles pending events and redraws before the test looks at the widgets.
        Fl::check();
    }
};

TEST_F(WindowTest, TheWidgetTreeHasItsStatedShape) {
    Fl_Window* main = window->mainWindow;
    EXPECT_EQ(main->w(), 600);
    EXPECT_EQ(main->h(), 300);
    EXPECT_STREQ(main->label(), "Features");
    EXPECT_EQ(main->user_data(), window.get());
    EXPECT_EQ(main->resizable(), nullptr);
    ASSERT_EQ(main->children(), 3);
    EXPECT_EQ(main->child(0), window->menuBar);
    EXPECT_EQ(main->child(1), window->queryView);
    EXPECT_EQ(main->child(2), window->resultView);

    // The bar's 25 pixels and the views' 275 add up to the window's 300.
    EXPECT_EQ(geometryOf(window->menuBar), (Geometry{0, 0, 600, 25}));
    EXPECT_EQ(window->menuBar->label(), nullptr);
    EXPECT_EQ(window->menuBar->menu(), viewerMenu);

    EXPECT_EQ(geometryOf(window->queryView), (Geometry{0, 25, 600, 275}));
    EXPECT_STREQ(window->queryView->label(), "query view");
    EXPECT_EQ(window->queryView->box(), FL_DOWN_FRAME);
    EXPECT_FALSE(window->queryView->output());
    EXPECT_EQ(window->queryView->children(), 0);

    // With no result yet, this view has zero width and the query view takes all 600 pixels.
    EXPECT_EQ(geometryOf(window->resultView), (Geometry{300, 25, 0, 275}));
    EXPECT_STREQ(window->resultView->label(), "result view");
    EXPECT_EQ(window->resultView->box(), FL_DOWN_FRAME);
    EXPECT_TRUE(window->resultView->output());

    for (ImageView* view : {window->queryView, window->resultView}) {
        EXPECT_EQ(view->image, nullptr);
        EXPECT_EQ(view->features, nullptr);
        EXPECT_TRUE(view->showFeatures);
        EXPECT_FALSE(view->selecting);
    }

    EXPECT_FALSE(main->shown());
    window->show();
    main->wait_for_expose();
    EXPECT_TRUE(main->shown());
    EXPECT_TRUE(window->queryView->shown());
    EXPECT_TRUE(window->resultView->shown());
    // Mapping the window must not change the size it was built with.
    EXPECT_EQ(main->w(), 600);
    EXPECT_EQ(main->h(), 300);
}

TEST_F(WindowTest, TheMenuTableListsItsRowsInOrder) {
    struct Row {
        const char* label;  // null for a terminator
        int flags;
        bool callback;
    };
    // Submenus are flat runs of rows, each closed by its own null row. The last two null rows
    // close Help and then the whole table.
    const Row rows[] = {
        {"&File", FL_SUBMENU, false},
        {"&Load Query Image", 0, true},
        {"&Load Query Features", FL_SUBMENU, false},
        {"&Normal", 0, true},
        {"&SIFT", 0, true},
        {nullptr, 0, false},
        {"&Load Image Database", FL_SUBMENU, false},
        {"&Normal", 0, true},
        {"&SIFT", 0, true},
        {nullptr, 0, false},
        {"&Exit", 0, true},
        {nullptr, 0, false},
        {"&Image", FL_SUBMENU, false},
        {"&Select All Features", 0, true},
        {"&Deselect All Features", 0, true},
        {"&Perform Query", 0, true},
        {nullptr, 0, false},
        {"&Options", FL_SUBMENU, false},
        {"&Select Match Algorithm", FL_SUBMENU, false},
        {"&Algorithm 1", 0, true},
        {"&Algorithm 2", 0, true},
        {nullptr, 0, false},
        {"&Toggle Features", 0, true},
        {nullptr, 0, false},
        {"&Help", FL_SUBMENU, false},
        {"&About", 0, true},
        {nullptr, 0, false},
        {nullptr, 0, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The trace counts rows from 1, so a failure on "&File" reports 1.
        SCOPED_TRACE(i + 1);
        const Fl_Menu_Item& item = viewerMenu[i];
        if (rows[i].label) {
            EXPECT_STREQ(item.text, rows[i].label);
        } else {
            EXPECT_EQ(item.text, nullptr);
        }
        EXPECT_EQ(item.flags, rows[i].flags);
        EXPECT_EQ(item.callback_ != nullptr, rows[i].callback);
        // Zeros mean no shortcut key and FLTK's default label look.
        EXPECT_EQ(item.shortcut_, 0);
        EXPECT_EQ(item.user_data_, nullptr);
        EXPECT_EQ(item.labeltype_, 0);
        EXPECT_EQ(item.labelfont_, 0);
        EXPECT_EQ(item.labelsize_, 0);
        EXPECT_EQ(item.labelcolor_, 0u);
    }
    // FLTK's count includes the terminators, the final one too, which makes 28.
    EXPECT_EQ(window->menuBar->size(), static_cast<int>(std::size(rows)));
}

TEST_F(WindowTest, EveryFileCommandAsksTheSameWayAndACancelChangesNothing) {
    const struct {
        const char* path;
        const char* pattern;
    } commands[] = {
        {"&File/&Load Query Image", "{*.p[gp]m,*.jpg}"}, {"&File/&Load Query Features/&Normal", "*.f"},
        {"&File/&Load Query Features/&SIFT", "*.key"},   {"&File/&Load Image Database/&Normal", "*.db"},
        {"&File/&Load Image Database/&SIFT", "*.kdb"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.path);
        // Cleared for each command, so the comparison below also proves that nothing else, such as
        // an alert, was recorded.
        journal.clear();
        choose(command.path);
        EXPECT_EQ(journal, Lines{std::string("chooser Open File ") + command.pattern + " null 0"});
    }
    EXPECT_EQ(document.queryImage, nullptr);
    EXPECT_FALSE(document.database);
    EXPECT_EQ(window->mainWindow->w(), 600);
}

TEST_F(WindowTest, AQueryThroughTheMenusLaysBothImagesSideBySide) {
    // The two images differ in both width and height, so the sizes below show which image decided
    // each dimension.
    viewertest::writePPM(dir.file("query.ppm"), 640, 480);
    viewertest::writePPM(dir.file("result.ppm"), 320, 600);
    // The second query feature has the same descriptor as the result's only feature, and it alone
    // is selected for the query.
    testutil::writeFile(dir.file("query.f"), viewertest::featureFileText({{1, 10, 20, {1, 2}}, {2, 30, 40, {3, 4}}}));
    testutil::writeFile(dir.file("result.f"), viewertest::featureFileText({{1, 5, 5, {3, 4}}}));
    // The names are bare because the loader prefixes the database file's folder. The line end is
    // required: a pair that runs straight into the end of the file is not counted.
    testutil::writeFile(dir.file("images.db"), "result.ppm result.f\n");
    window->show();
    window->mainWindow->wait_for_expose();

    // The path is a temporary string that lives until this call ends, which is long enough as the
    // callback has run by then.
    choose("&File/&Load Query Image", dir.file("query.ppm").c_str());
    EXPECT_EQ(geometryOf(window->mainWindow).w, 640);
    // 480 pixels of image plus 25 of menu bar.
    EXPECT_EQ(geometryOf(window->mainWindow).h, 505);
    EXPECT_EQ(geometryOf(window->menuBar), (Geometry{0, 0, 640, 25}));
    EXPECT_EQ(geometryOf(window->queryView), (Geometry{0, 25, 640, 480}));
    EXPECT_EQ(geometryOf(window->resultView), (Geometry{640, 25, 0, 480}));
    EXPECT_EQ(window->queryView->image, document.queryImage);

    choose("&File/&Load Query Features/&Normal", dir.file("query.f").c_str());
    // The view holds the document's own list, not a copy, so selection changes reach both.
    EXPECT_EQ(window->queryView->features, document.queryFeatures.get());
    choose("&File/&Load Image Database/&Normal", dir.file("images.db").c_str());
    ASSERT_TRUE(document.database);

    choose("&Image/&Select All Features");
    EXPECT_EQ(viewertest::selectionOf(*document.queryFeatures), (std::vector<bool>{true, true}));
    choose("&Image/&Deselect All Features");
    EXPECT_EQ(viewertest::selectionOf(*document.queryFeatures), (std::vector<bool>{false, false}));
    (*document.queryFeatures)[1].selected = true;

    choose("&Image/&Perform Query");
    // The newest line is still the one from loading the database, so the query recorded nothing.
    EXPECT_EQ(journal.back(), std::string("chooser Open File *.db null 0"));  // no alert
    // The widths add up, 640 + 320 = 960, while the taller image sets the height, 600 + 25 = 625.
    EXPECT_EQ(geometryOf(window->mainWindow).w, 960);
    EXPECT_EQ(geometryOf(window->mainWindow).h, 625);
    EXPECT_EQ(geometryOf(window->menuBar), (Geometry{0, 0, 960, 25}));
    EXPECT_EQ(geometryOf(window->queryView), (Geometry{0, 25, 640, 600}));
    EXPECT_EQ(geometryOf(window->resultView), (Geometry{640, 25, 320, 600}));
    EXPECT_EQ(window->resultView->image, document.resultImage);
    // The result view points into the database entry itself, so the match marked there is what the
    // view shows.
    EXPECT_EQ(window->resultView->features, &(*document.database)[0].features);
    EXPECT_TRUE((*document.database)[0].features[0].selected);

    // A click arrives at the main window and goes down to the view under it, in the view's own
    // coordinates; the result view is output-only and takes no clicks.
    auto clickAt = [&](int x, int y) {
        Fl::e_x = x;
        Fl::e_y = y;
        // FLTK derives the button number from this key code, so it must be set before the events
        // are sent.
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::handle(FL_PUSH, window->mainWindow);
        Fl::handle(FL_RELEASE, window->mainWindow);
    };
    // Below the 25-pixel bar this is (10, 20) in the query view, exactly where the first feature
    // lies. The second was already selected.
    clickAt(10, 20 + 25);
    EXPECT_EQ(viewertest::selectionOf(*document.queryFeatures), (std::vector<bool>{true, true}));
    // This hits the result feature at (5, 5), which must stay selected.
    clickAt(640 + 5, 5 + 25);
    EXPECT_TRUE((*document.database)[0].features[0].selected);

    // Options and the feature display.
    EXPECT_EQ(window->matchType(), 1);
    choose("&Options/&Select Match Algorithm/&Algorithm 2");
    EXPECT_EQ(document.matchType, 2);
    EXPECT_EQ(window->matchType(), 2);
    choose("&Options/&Select Match Algorithm/&Algorithm 1");
    EXPECT_EQ(window->matchType(), 1);
    // One command switches both views together.
    choose("&Options/&Toggle Features");
    EXPECT_FALSE(window->queryView->showFeatures);
    EXPECT_FALSE(window->resultView->showFeatures);
    choose("&Options/&Toggle Features");
    EXPECT_TRUE(window->queryView->showFeatures);
    EXPECT_TRUE(window->resultView->showFeatures);

    // Loading a new query image hides the result view again but keeps the database.
    choose("&File/&Load Query Image", dir.file("result.ppm").c_str());
    EXPECT_EQ(geometryOf(window->mainWindow).w, 320);
    EXPECT_EQ(geometryOf(window->mainWindow).h, 625);
    // The empty result view moves to the new right edge, 320, with zero width.
    EXPECT_EQ(geometryOf(window->resultView), (Geometry{320, 25, 0, 600}));
    EXPECT_EQ(window->resultView->image, nullptr);
    EXPECT_TRUE(document.database);
}

TEST_F(WindowTest, AboutShowsItsMessageAndExitHidesTheWindow) {
    window->show();
    window->mainWindow->wait_for_expose();
    journal.clear();
    choose("&Help/&About");
    EXPECT_EQ(journal, Lines{"message Kestrel Features UI"});
    choose("&File/&Exit");
    // Exit only hides the window, so the test process goes on and TearDown can still delete it.
    // FLTK's event loop, Fl::run(), returns once no window is shown.
    EXPECT_FALSE(window->mainWindow->shown());
}

}  // namespace
