// Helpers for the viewer's tests: small image and feature files, a window stand-in that records
// what the document tells it, and dialog seams that record instead of asking a human.
#pragma once

#include <FL/Fl_Image.H>

#include <functional>
#include <string>
#include <vector>

#include "engine/features/feature.h"
#include "viewer/dialogs.h"
#include "viewer/document.h"

namespace viewertest {

using namespace features;

// Writes a binary PPM of the given size, every pixel the same gray.
void writePPM(const std::string& path, int width, int height, unsigned char gray = 128);

// A feature as it appears in a feature file: position and a short descriptor.
struct FeatureRecord {
    int id;
    int x, y;
    std::vector<double> descriptor;
};
std::string featureFileText(const std::vector<FeatureRecord>& features);

// Everything the document and the window say to the outside, in order, as readable lines:
// "images 64x48 none", "features 4 none", "fit 64 0 48", "refresh", "alert <text>",
// "chooser <title> <pattern> <preset> <relative>", "message <text>".
extern std::vector<std::string> journal;

// Installs recording dialogs for the lifetime of the object; the chooser answers with
// chooserAnswer (null means cancelled).
class RecordingDialogs {
public:
    RecordingDialogs();
    ~RecordingDialogs();
    static const char* chooserAnswer;

private:
    FileChooserFunction savedChooser_;
    MessageFunction savedAlert_, savedMessage_;
};

// Stands in for the main window and keeps what the views would show.
class RecordingWindow : public DocumentWindow {
public:
    Fl_Image* queryImage = nullptr;
    Fl_Image* resultImage = nullptr;
    FeatureList* queryFeatures = nullptr;
    FeatureList* resultFeatures = nullptr;
    int type = 1;

    void setImages(Fl_Image* query, Fl_Image* result) override;
    void setFeatures(FeatureList* query, FeatureList* result) override;
    void fitToImages(int queryWidth, int resultWidth, int height) override;
    void refresh() override;
    int matchType() const override { return type; }
};

std::vector<bool> selectionOf(const FeatureList& list);

// What the action writes to standard error.
std::string standardErrorOf(const std::function<void()>& action);

// Opens this process's connection to the X display for FLTK, retrying for a few seconds: an X
// server that lost its last client resets and refuses connections meanwhile. Holding the
// connection also keeps the server from resetting under a program the test starts. False when
// DISPLAY is not set or the server never answers.
bool openDisplay();

}  // namespace viewertest
