// The image view: drawing pictures and features, selecting features with the mouse.
#include "viewer/imageview.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/features/feature.h"

namespace features {

namespace {

// The window system draws with 16-bit coordinates: a feature beyond them lies outside every
// window, and its lines would wrap around into view.
constexpr int kFarthestDrawable = 32767 - 8;

bool drawable(int coordinate) { return coordinate >= -kFarthestDrawable && coordinate <= kFarthestDrawable; }

}  // namespace

void Feature::draw() const {
    if (!drawable(x) || !drawable(y)) return;
    fl_color(selected ? FL_GREEN : FL_RED);
    const double s = std::sin(orientation);
    const double c = std::cos(orientation);
    // A square 10 pixels on a side around the feature, turned by its orientation.
    static const int kCorners[4][2] = {{5, 5}, {5, -5}, {-5, -5}, {-5, 5}};
    int cornerX[4], cornerY[4];
    for (int k = 0; k < 4; ++k) {
        const double dx = kCorners[k][0], dy = kCorners[k][1];
        cornerX[k] = roundToInt(x + dx * c - dy * s);
        cornerY[k] = roundToInt(y + dx * s + dy * c);
    }
    for (int k = 0; k < 4; ++k) {
        fl_line(cornerX[k], cornerY[k], cornerX[(k + 1) % 4], cornerY[(k + 1) % 4]);
    }
    // The tick points along the orientation; positive angles turn it downwards on screen.
    fl_line(x, y, roundToInt(x + 5 * c), roundToInt(y + 5 * s));
}

ImageView::ImageView(int x, int y, int width, int height, const char* label)
    : Fl_Double_Window(x, y, width, height, label) {
    // Widgets created after the view belong to the enclosing window, not to the view.
    end();
}

void ImageView::draw() {
    // No background, box or label: the image covers what matters.
    if (image) image->draw(0, 0);
    if (features && showFeatures) {
        for (const Feature& feature : *features) feature.draw();
    }
    if (selecting) {
        fl_color(FL_WHITE);
        fl_rect(std::min(startX, endX), std::min(startY, endY), std::abs(startX - endX) + 1,
                std::abs(startY - endY) + 1);
    }
}

int ImageView::handle(int event) {
    const int button = Fl::event_button();
    switch (event) {
        case FL_PUSH:
            if (button == FL_LEFT_MOUSE) {
                if (features) features->toggleNear(Fl::event_x(), Fl::event_y());
                redraw();
                return 1;
            }
            if (button == FL_RIGHT_MOUSE) {
                selecting = true;
                startX = endX = Fl::event_x();
                startY = endY = Fl::event_y();
                redraw();
                return 1;
            }
            return 0;
        case FL_DRAG:
            if (button == FL_RIGHT_MOUSE) {
                endX = Fl::event_x();
                endY = Fl::event_y();
            }
            redraw();
            return 1;
        case FL_RELEASE:
            if (button == FL_RIGHT_MOUSE) {
                selecting = false;
                // The box ends where the button was released, not at the last drag position.
                const int releaseX = Fl::event_x(), releaseY = Fl::event_y();
                if (features) {
                    features->toggleInBox(std::min(startX, releaseX), std::max(startX, releaseX),
                                          std::min(startY, releaseY), std::max(startY, releaseY));
                }
                redraw();
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

}  // namespace features
