// The image view in a real window: what it draws, read back from the screen, and how it turns
// mouse events into selections.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "viewer/imageview.h"
#include "viewerTestkit.h"

using namespace features;

namespace {

constexpr int kWidth = 100, kHeight = 60;
constexpr unsigned char kGray = 128;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kWhite{255, 255, 255}, kBackground{kGray, kGray, kGray};

Feature featureAt(int id, int x, int y, double orientation = 0.0) {
    Feature f;
    f.id = id;
    f.x = x;
    f.y = y;
    f.orientation = orientation;
    return f;
}

// A view below a 25-pixel strip, as in the main window, over a plain gray image.
class ImageViewTest : public ::testing::Test {
protected:
    std::vector<unsigned char> pixels = std::vector<unsigned char>(kWidth * kHeight * 3, kGray);
    Fl_RGB_Image background{pixels.data(), kWidth, kHeight, 3};
    std::unique_ptr<Fl_Window> window;
    ImageView* view = nullptr;
    FeatureList features;

    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(viewertest::openDisplay()) << "the X display does not answer";
        window = std::make_unique<Fl_Window>(kWidth, kHeight + 25, "image view test");
        view = new ImageView(0, 25, kWidth, kHeight, "view");
        window->end();
        view->setImage(&background);
        window->show();
        view->show();
        window->wait_for_expose();
        view->wait_for_expose();
        Fl::flush();
    }

    // Redraws now and reads the view's pixels back from the screen.
    std::vector<unsigned char> screen() {
        view->redraw();
        Fl::flush();
        view->make_current();
        unsigned char* data = fl_read_image(nullptr, 0, 0, kWidth, kHeight);
        std::vector<unsigned char> copy(data, data + kWidth * kHeight * 3);
        delete[] data;
        return copy;
    }

    static Rgb at(const std::vector<unsigned char>& s, int x, int y) {
        const unsigned char* p = &s[(static_cast<size_t>(y) * kWidth + x) * 3];
        return {p[0], p[1], p[2]};
    }

    // Delivers a mouse event at view coordinates as FLTK would after reading it from X.
    int mouse(int event, int button, int x, int y) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_keysym = FL_Button + button;
        return view->handle(event);
    }
};

// The pixels of the outline of the square around (10, 20) and of its tick, and some that lie off it.
const int kSquare[][2] = {{15, 25}, {15, 20}, {15, 15}, {10, 15}, {5, 15},
                          {5, 20},  {5, 25},  {10, 25}, {12, 25}, {7, 15}};
const int kInside[][2] = {{8, 18}, {12, 23}, {7, 22}};
const int kOutside[][2] = {{16, 20}, {4, 20}, {10, 14}, {10, 26}, {30, 40}};

TEST_F(ImageViewTest, AFeatureDrawsAsATurnedSquareWithATickInRedOrGreen) {
    features.push_back(featureAt(1, 10, 20));
    view->setFeatures(&features);
    std::vector<unsigned char> s = screen();
    for (const auto& p : kSquare) EXPECT_EQ(at(s, p[0], p[1]), kRed) << p[0] << "," << p[1];
    for (int x = 10; x <= 15; ++x) EXPECT_EQ(at(s, x, 20), kRed) << "tick at " << x;
    for (const auto& p : kInside) EXPECT_EQ(at(s, p[0], p[1]), kBackground) << p[0] << "," << p[1];
    for (const auto& p : kOutside) EXPECT_EQ(at(s, p[0], p[1]), kBackground) << p[0] << "," << p[1];
    EXPECT_EQ(at(s, 10, 22), kBackground);

    // Turned by a quarter: the same square, the tick points down to (10, 25).
    features[0].orientation = M_PI / 2;
    features[0].selected = true;
    s = screen();
    for (const auto& p : kSquare) EXPECT_EQ(at(s, p[0], p[1]), kGreen) << p[0] << "," << p[1];
    for (int y = 20; y <= 25; ++y) EXPECT_EQ(at(s, 10, y), kGreen) << "tick at " << y;
    EXPECT_EQ(at(s, 12, 20), kBackground);
}

TEST_F(ImageViewTest, FeaturesFarOutsideTheViewDrawNothingInside) {
    // Positions that a 16-bit coordinate would take for 50 or 30.
    for (int x : {65536 + 50, -65536 + 50, 32767 + 50, 2147483647, -2147483647 - 1}) {
        features.push_back(featureAt(1, x, 30));
    }
    for (int y : {65536 + 30, -32768 - 30, 2147483647}) features.push_back(featureAt(1, 50, y));
    view->setFeatures(&features);
    std::vector<unsigned char> s = screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(at(s, x, y), kBackground) << x << "," << y;
}

TEST_F(ImageViewTest, LaterFeaturesCoverEarlierOnesAndHiddenFeaturesDrawNothing) {
    features.push_back(featureAt(1, 10, 20));
    features.push_back(featureAt(2, 10, 20));
    features[1].selected = true;
    view->setFeatures(&features);
    EXPECT_EQ(at(screen(), 15, 20), kGreen);

    view->toggleFeatures();
    std::vector<unsigned char> s = screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(at(s, x, y), kBackground) << x << "," << y;

    // Selection still works while hidden, and shows once they are drawn again.
    EXPECT_EQ(mouse(FL_PUSH, 1, 10, 20), 1);
    view->toggleFeatures();
    EXPECT_EQ(at(screen(), 15, 20), kRed);
}

TEST_F(ImageViewTest, ALeftClickTogglesTheFeaturesWithinFivePixels) {
    features.push_back(featureAt(1, 10, 20));
    features.push_back(featureAt(2, 15, 25));  // exactly 5 away in x and in y
    features.push_back(featureAt(3, 16, 20));  // 6 away in x
    view->setFeatures(&features);
    EXPECT_EQ(mouse(FL_PUSH, 1, 10, 20), 1);
    EXPECT_EQ(viewertest::selectionOf(features), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(mouse(FL_RELEASE, 1, 10, 20), 0);
    EXPECT_EQ(mouse(FL_PUSH, 1, 10, 20), 1);
    EXPECT_EQ(viewertest::selectionOf(features), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(mouse(FL_PUSH, 2, 10, 20), 0);  // the middle button is not used
    EXPECT_EQ(viewertest::selectionOf(features), (std::vector<bool>{false, false, false}));

    // Without a feature list a left click is still consumed; other events never are.
    view->setFeatures(nullptr);
    EXPECT_EQ(mouse(FL_PUSH, 1, 10, 20), 1);
    EXPECT_EQ(mouse(FL_MOVE, 1, 10, 20), 0);
    EXPECT_EQ(mouse(FL_ENTER, 1, 10, 20), 0);
    EXPECT_EQ(mouse(FL_DRAG, 1, 12, 20), 1);
}

TEST_F(ImageViewTest, ARightDragTogglesTheBoxFromThePressToTheRelease) {
    features.push_back(featureAt(1, 30, 30));
    features.push_back(featureAt(2, 40, 40));
    features.push_back(featureAt(3, 50, 50));
    view->setFeatures(&features);
    struct Drag {
        int fromX, fromY, dragX, dragY, toX, toY;
        std::vector<bool> expected;
    };
    const Drag drags[] = {
        {25, 25, 90, 90, 40, 40, {true, true, false}},  // the release, not the last drag, counts
        {40, 40, 0, 0, 25, 25, {false, false, false}},  // from bottom right to top left
        {45, 30, 45, 30, 30, 45, {true, true, false}},  // from top right to bottom left
        {50, 50, 50, 50, 50, 50, {true, true, true}},   // a click without motion: one pixel
        {51, 50, 51, 50, 51, 50, {true, true, true}},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(::testing::Message() << d.fromX << "," << d.fromY << " to " << d.toX << "," << d.toY);
        EXPECT_EQ(mouse(FL_PUSH, 3, d.fromX, d.fromY), 1);
        EXPECT_TRUE(view->selecting);
        EXPECT_EQ(mouse(FL_DRAG, 3, d.dragX, d.dragY), 1);
        EXPECT_EQ(mouse(FL_RELEASE, 3, d.toX, d.toY), 1);
        EXPECT_FALSE(view->selecting);
        EXPECT_EQ(viewertest::selectionOf(features), d.expected);
    }
}

TEST_F(ImageViewTest, TheRubberBandFollowsTheDragInWhite) {
    // Both corner pixels lie on the outline: a drag by one pixel shows two.
    mouse(FL_PUSH, 3, 80, 30);
    EXPECT_TRUE(view->selecting);
    mouse(FL_DRAG, 3, 81, 30);
    std::vector<unsigned char> s = screen();
    EXPECT_EQ(at(s, 80, 30), kWhite);
    EXPECT_EQ(at(s, 81, 30), kWhite);
    EXPECT_EQ(at(s, 82, 30), kBackground);
    EXPECT_EQ(at(s, 80, 31), kBackground);

    mouse(FL_DRAG, 3, 60, 10);
    // A left click during the drag leaves the box selection running.
    EXPECT_EQ(mouse(FL_PUSH, 1, 5, 5), 1);
    EXPECT_TRUE(view->selecting);
    s = screen();
    for (const auto& p : {std::pair{60, 10}, {80, 30}, {70, 10}, {60, 20}, {80, 20}, {70, 30}, {60, 30}, {80, 10}}) {
        EXPECT_EQ(at(s, p.first, p.second), kWhite) << p.first << "," << p.second;
    }
    EXPECT_EQ(at(s, 70, 20), kBackground);
    EXPECT_EQ(at(s, 59, 20), kBackground);
    EXPECT_EQ(at(s, 81, 20), kBackground);

    mouse(FL_RELEASE, 3, 60, 10);
    s = screen();
    EXPECT_EQ(at(s, 70, 10), kBackground);
    EXPECT_EQ(at(s, 80, 30), kBackground);
}

}  // namespace
