// The main window: a menu bar over the query view and the result view side by side. It turns
// menu commands into document operations and shows what the document tells it to.
#pragma once

#include "viewer/document.h"

class Fl_Menu_Bar;
class Fl_Window;
struct Fl_Menu_Item;

namespace features {

class ImageView;

class ViewerWindow : public DocumentWindow {
public:
    ViewerDocument* document = nullptr;  // not owned
    Fl_Window* mainWindow = nullptr;     // owns the menu bar and the views
    Fl_Menu_Bar* menuBar = nullptr;
    ImageView* queryView = nullptr;
    ImageView* resultView = nullptr;

    // Builds the widget tree (600 x 300, titled "Features"); shows nothing.
    ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;
    virtual ~ViewerWindow() = default;

    void setDocument(ViewerDocument* newDocument) { document = newDocument; }
    void show();

    void setImages(Fl_Image* queryImage, Fl_Image* resultImage) override;
    void setFeatures(FeatureList* queryFeatures, FeatureList* resultFeatures) override;
    void fitToImages(int queryWidth, int resultWidth, int height) override;
    void refresh() override;
    int matchType() const override;
};

// The menu bar's static item table, in menu order.
extern Fl_Menu_Item viewerMenu[];

}  // namespace features
