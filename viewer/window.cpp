// The viewer's main window: menu bar, image view and the menu commands.
#include "viewer/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>

#include "viewer/dialogs.h"
#include "viewer/imageview.h"

namespace features {

namespace {

// Builds the main window and connects its menu to the document. A callback finds its ViewerWindow
// through the menu bar's parent, asks for a file where one is needed and calls the document, which
// answers through setImages, setFeatures, fitToImages and refresh. The setters only store pointers
// and the drawing happens later in the event loop, so refresh comes after them. The document must
// be set before a menu command uses it.
constexpr int kMenuHeight = 25;

// Menu callbacks get the menu bar as their widget: its parent is the main window, whose user
// data is the ViewerWindow.
ViewerWindow& windowOf(Fl_Widget* menuBar) { return *static_cast<ViewerWindow*>(menuBar->parent()->user_data()); }

// Dereferences the window's document link, so setDocument must have run before any command that
// comes through here.
ViewerDocument& documentOf(Fl_Widget* menuBar) { return *windowOf(menuBar).document; }

// Asks for a file the same way for every command; null when cancelled.
const char* chooseFile(const char* pattern) { return viewerFileChooser("Open File", pattern, nullptr, 0); }

void onLoadQueryImage(Fl_Widget* w, void*) {
    // The pattern accepts .pgm, .ppm and .jpg names. Cancelling gives null and leaves the document
    // as it was.
    if (const char* path = chooseFile("{*.p[gp]m,*.jpg}")) documentOf(w).loadQueryImage(path);
}

void onLoadQueryFeatures(Fl_Widget* w, void*) {
    if (const char* path = chooseFile("*.f")) documentOf(w).loadQueryFeatures(path, false);
}

// Shares the document's operation with the normal command. The menu item chosen, not the file's
// extension, decides which format is read.
void onLoadQuerySIFT(Fl_Widget* w, void*) {
    if (const char* path = chooseFile("*.key")) documentOf(w).loadQueryFeatures(path, true);
}

void onLoadDatabase(Fl_Widget* w, void*) {
    if (const char* path = chooseFile("*.db")) documentOf(w).loadDatabase(path, false);
}

void onLoadSIFTDatabase(Fl_Widget* w, void*) {
    if (const char* path = chooseFile("*.kdb")) documentOf(w).loadDatabase(path, true);
}

// Hiding the main window leaves the toolkit with no window on show, which ends Fl::run and so
// startViewer.
void onExit(Fl_Widget* w, void*) { windowOf(w).mainWindow->hide(); }
void onSelectAll(Fl_Widget* w, void*) { documentOf(w).selectAllFeatures(); }
void onDeselectAll(Fl_Widget* w, void*) { documentOf(w).deselectAllFeatures(); }
void onPerformQuery(Fl_Widget* w, void*) { documentOf(w).performQuery(); }
// Only records the choice: a result already on show stays, and the next query reads the new value
// through matchType.
void onAlgorithm1(Fl_Widget* w, void*) { documentOf(w).setMatchType(1); }
void onAlgorithm2(Fl_Widget* w, void*) { documentOf(w).setMatchType(2); }

// Handled by the views alone, without the document. Both flags start out true and flip together
// here, so the two views stay in step. Hidden features keep their selection.
void onToggleFeatures(Fl_Widget* w, void*) {
    ViewerWindow& window = windowOf(w);
    window.queryView->toggleFeatures();
    window.resultView->toggleFeatures();
    window.refresh();
}

void onAbout(Fl_Widget*, void*) { viewerMessage("Kestrel Features UI"); }

}  // namespace

// Rows: label, shortcut, callback, user data, flags (label type, font, size and colour default).
Fl_Menu_Item viewerMenu[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&Load Query Image", 0, onLoadQueryImage, nullptr, 0, 0, 0, 0, 0},
    {"&Load Query Features", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&Normal", 0, onLoadQueryFeatures, nullptr, 0, 0, 0, 0, 0},
    {"&SIFT", 0, onLoadQuerySIFT, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Load Image Database", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&Normal", 0, onLoadDatabase, nullptr, 0, 0, 0, 0, 0},
    {"&SIFT", 0, onLoadSIFTDatabase, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Exit", 0, onExit, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Image", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&Select All Features", 0, onSelectAll, nullptr, 0, 0, 0, 0, 0},
    {"&Deselect All Features", 0, onDeselectAll, nullptr, 0, 0, 0, 0, 0},
    {"&Perform Query", 0, onPerformQuery, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Options", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&Select Match Algorithm", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&Algorithm 1", 0, onAlgorithm1, nullptr, 0, 0, 0, 0, 0},
    {"&Algorithm 2", 0, onAlgorithm2, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Toggle Features", 0, onToggleFeatures, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Help", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"&About", 0, onAbout, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

ViewerWindow::ViewerWindow() {
    mainWindow = new Fl_Window(600, 300, "Features");
    // The menu callbacks recover this object from here through windowOf, so the user data must
    // stay a ViewerWindow pointer.
    mainWindow->user_data(this);
    menuBar = new Fl_Menu_Bar(0, 0, 600, kMenuHeight);
    menuBar->menu(viewerMenu);
    // The literals follow kMenuHeight: the view starts at 25 and 25 + 275 fills the window's 300.
    // They must change along with the constant.
    queryView = new ImageView(0, 25, 600, 275, "query view");
    queryView->box(FL_DOWN_FRAME);
    // Zero width keeps the result view out of sight until fitToImages gives it room for a result
    // image.
    resultView = new ImageView(300, 25, 0, 275, "result view");
    resultView->box(FL_DOWN_FRAME);
    // An output widget receives no mouse events, so clicks and drags select features in the query
    // view but not in this one.
    resultView->set_output();
    mainWindow->end();
    // Only fitToImages changes the size; the user cannot drag it.
    mainWindow->resizable(nullptr);
}

// The views are windows inside the main window and need it as their parent on screen, so it is
// shown first.
void ViewerWindow::show() {
    mainWindow->show();
    queryView->show();
    resultView->show();
}

// Ownership stays with the document, which must replace these pointers before it releases an
// image. Null leaves a view without a picture.
void ViewerWindow::setImages(Fl_Image* queryImage, Fl_Image* resultImage) {
    queryView->setImage(queryImage);
    resultView->setImage(resultImage);
}

void ViewerWindow::setFeatures(FeatureList* queryFeatures, FeatureList* resultFeatures) {
    queryView->setFeatures(queryFeatures);
    resultView->setFeatures(resultFeatures);
}

// Sizes the window to the pictures exactly. A 640 x 480 query beside a result 320 wide and 600
// high gives a height of 600, a window of 960 x 625 and a result view at x 640, y 25. A result
// width of 0 hides that view.
void ViewerWindow::fitToImages(int queryWidth, int resultWidth, int height) {
    const int width = queryWidth + resultWidth;
    // With no resizable child, this leaves the children's sizes alone, so each one is set below.
    mainWindow->resize(mainWindow->x(), mainWindow->y(), width, height + kMenuHeight);
    menuBar->resize(menuBar->x(), menuBar->y(), width, kMenuHeight);
    queryView->resize(queryView->x(), queryView->y(), queryWidth, height);
    resultView->resize(queryView->x() + queryWidth, queryView->y(), resultWidth, height);
}

// The views are windows of their own, so redrawing the main window does not repaint them.
void ViewerWindow::refresh() {
    mainWindow->redraw();
    queryView->redraw();
    resultView->redraw();
}

// The document keeps the value, and its runQuery asks for it back through this call.
int ViewerWindow::matchType() const { return document->matchType; }

}  // namespace features
