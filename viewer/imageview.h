// A sub-window that shows one image at its natural size with its features on top, and turns
// mouse input into selections: a left click toggles the features near it, a right-button drag
// toggles those inside the dragged box.
#pragma once

#include <FL/Fl_Double_Window.H>

class Fl_Image;

namespace features {
class FeatureList;

class ImageView : public Fl_Double_Window {
public:
    Fl_Image* image = nullptr;        // not owned
    FeatureList* features = nullptr;  // not owned; the view flips their selection flags
    bool showFeatures = true;
    bool selecting = false;      // from a right-button press to its release
    int startX = 0, startY = 0;  // where the box started
    int endX = 0, endY = 0;      // the box's moving corner

    ImageView(int x, int y, int width, int height, const char* label = nullptr);

    void setImage(Fl_Image* newImage) { image = newImage; }
    void setFeatures(FeatureList* newFeatures) { features = newFeatures; }
    void toggleFeatures() { showFeatures = !showFeatures; }

    void draw() override;
    int handle(int event) override;
};

}  // namespace features
