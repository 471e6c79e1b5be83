// The viewer's data: the query image and its features, the image database, the last result and
// the chosen match type. Every menu command ends in one of its operations; it reports problems
// in alert boxes and tells its window what to show, but never draws.
#pragma once

#include <memory>
#include <string>

#include "engine/features/feature.h"
#include "viewer/database.h"

class Fl_Image;
class Fl_Shared_Image;

namespace features {

// What the document needs of the window that shows it. The main window provides it; tests use
// a recording stand-in.
class DocumentWindow {
public:
    virtual void setImages(Fl_Image* queryImage, Fl_Image* resultImage) = 0;
    virtual void setFeatures(FeatureList* queryFeatures, FeatureList* resultFeatures) = 0;
    virtual void fitToImages(int queryWidth, int resultWidth, int height) = 0;
    virtual void refresh() = 0;
    virtual int matchType() const = 0;

protected:
    ~DocumentWindow() = default;
};

// Every command needs the window link (setWindow) first.
class ViewerDocument {
public:
    Fl_Shared_Image* queryImage = nullptr;  // one reference held
    std::unique_ptr<FeatureList> queryFeatures;
    std::unique_ptr<FeatureDatabase> database;
    Fl_Shared_Image* resultImage = nullptr;  // one reference held
    int matchType = 1;                       // 1 nearest neighbour, 2 ratio test
    DocumentWindow* window = nullptr;

    ViewerDocument() = default;
    ViewerDocument(const ViewerDocument&) = delete;
    ViewerDocument& operator=(const ViewerDocument&) = delete;
    ~ViewerDocument();

    void setWindow(DocumentWindow* newWindow) { window = newWindow; }
    void setMatchType(int type) { matchType = type; }

    void loadQueryImage(const std::string& path);
    void loadQueryFeatures(const std::string& path, bool sift);
    void loadDatabase(const std::string& path, bool sift);
    void performQuery();
    void selectAllFeatures();
    void deselectAllFeatures();

private:
    // Runs a query and shows its result; the alert text when it cannot.
    const char* runQuery();
    void releaseQueryImage();
    void releaseResultImage();
};

}  // namespace features
