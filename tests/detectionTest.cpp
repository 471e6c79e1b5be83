// The two detectors on small pictures whose answers are known, and on real photos.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/detect/detection.h"
#include "engine/pixels/prepare.h"
#include "imagelib/convert.h"
#include "imagelib/convolve.h"
#include "imagelib/imagefile.h"
#include "testUtil.h"

using namespace features;

namespace {

const double kPi = 3.14159265358979323846;

// Runs the detector in a scratch folder, since it writes its diagnostic images into the current one.
class InScratchFolder {
public:
    InScratchFolder() {
        char buffer[4096];
        // If getcwd fails, the root stands in, so the destructor still has a folder to return to.
        // folder_ is declared first and is therefore already built when this body changes into it.
        previous_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(0, chdir(folder_.path().c_str()));
    }
    // A destructor body runs before the members are destroyed, so the process has left the scratch
    // folder by the time folder_ goes away.
    ~InScratchFolder() { EXPECT_EQ(0, chdir(previous_.c_str())); }
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    testutil::TempDir folder_;
    std::string previous_;
};

// A float RGB image from 8-bit red, green, blue values per pixel.
CFloat32Image makeImage(int width, int height, const std::function<int(int x, int y, int band)>& value) {
    CFloat32Image image(width, height, 3);
    // Levels are divided by 255, so 255 is stored as 1.0 and 128 as about 0.502. The function is
    // asked once per band, which lets a test give red, green and blue different values.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < 3; ++b) image.Sample(x, y, b) = value(x, y, b) / 255.0f;
    return image;
}

// The square covers columns and rows 5 to 9 and leaves five black pixels on every side, which
// keeps its corners away from the picture's border.
CFloat32Image whiteSquare() {
    return makeImage(15, 15, [](int x, int y, int) { return x >= 5 && x <= 9 && y >= 5 && y <= 9 ? 255 : 0; });
}

// Both planes are one band deep and as large as the picture, so a feature's x and y index them
// directly.
struct HarrisPlanes {
    CFloat32Image strength, orientation;
};

// The full planes, the way the detector is described: gray, smoothed, strength and orientation.
HarrisPlanes planesOf(const CFloat32Image& image) {
    CFloat32Image gray = ConvertToGray(image);
    CFloat32Image blurred;
    Convolve2D(gray, blurred, KernelGauss7x7);
    ImageShape shape = gray.Shape();
    HarrisPlanes planes{CFloat32Image(shape.width, shape.height, 1), CFloat32Image(shape.width, shape.height, 1)};
    computeHarrisStrength(gray, blurred, planes.strength, planes.orientation);
    return planes;
}

CFloat32Image strengthOf(const CFloat32Image& image) { return planesOf(image).strength; }

// The detector evaluates the orientation at its features only; it must equal the full plane's.
void expectOrientationsFromPlanes(const CFloat32Image& image, const FeatureList& features) {
    // The comparison is exact: the float sample is widened to double and no tolerance is given. A
    // failed ASSERT_EQ leaves only this helper, so the calling test goes on with its next
    // statement.
    HarrisPlanes planes = planesOf(image);
    for (const Feature& f : features)
        ASSERT_EQ(static_cast<double>(planes.orientation.Sample(f.x, f.y, 0)), f.orientation) << f.x << "," << f.y;
}

// Builds a strength plane by hand, so that findLocalMaxima can be tested without any filtering
// before it. Unlike makeImage it stores the values as given, with no division by 255.
CFloat32Image strengthFromTable(int width, int height, const std::function<float(int x, int y)>& value) {
    CFloat32Image image(width, height, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.Sample(x, y, 0) = value(x, y);
    return image;
}

// Lists the marked pixels as (x, y) pairs in scan order, row by row, so an expected list must be
// in that order too. The mask may hold 0 and 255 only; another value fails the test here even
// though the pixel would still be listed.
std::vector<std::pair<int, int>> maximaOf(const CFloat32Image& strength) {
    ImageShape shape = strength.Shape();
    CUint8Image maxima(shape.width, shape.height, 1);
    findLocalMaxima(strength, maxima);
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) {
            unsigned char v = maxima.Sample(x, y, 0);
            EXPECT_TRUE(v == 0 || v == 255);
            if (v) found.emplace_back(x, y);
        }
    return found;
}

}  // namespace

TEST(HarrisDetector, OneWhitePixelGivesOneFeatureOnTopOfASymmetricHill) {
    InScratchFolder scratch;
    CFloat32Image image = makeImage(15, 15, [](int x, int y, int) { return x == 7 && y == 7 ? 255 : 0; });
    FeatureList features;
    ASSERT_TRUE(computeFeatures(image, features, 2));
    ASSERT_EQ(1u, features.size());
    const Feature& f = features[0];
    EXPECT_EQ(2, f.type);
    EXPECT_EQ(1, f.id);
    EXPECT_EQ(7, f.x);
    EXPECT_EQ(7, f.y);
    ASSERT_EQ(25u, f.descriptor.size());
    // The descriptor is a 5 x 5 patch stored row by row, so entry 12 (row 2, column 2) is the
    // feature's own pixel. With a single white pixel the other 24 entries are exactly 0.
    for (int k = 0; k < 25; ++k) EXPECT_EQ(k == 12 ? ConvertToGray(image).Sample(7, 7, 0) : 0.0f, f.descriptor[k]) << k;

    CFloat32Image strength = strengthOf(image);
    EXPECT_NEAR(0.498, strength.Sample(7, 7, 0), 0.0005);
    // Offsets of -7 to 7 around (7, 7) reach columns and rows 0 to 14, which is the whole picture.
    // Each value is compared with its point reflection through the centre and with the pixel whose
    // offsets are swapped; 1e-6 leaves room for float rounding.
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx) {
            EXPECT_NEAR(strength.Sample(7 + dx, 7 + dy, 0), strength.Sample(7 - dx, 7 - dy, 0), 1e-6);
            EXPECT_NEAR(strength.Sample(7 + dx, 7 + dy, 0), strength.Sample(7 + dy, 7 + dx, 0), 1e-6);
            // The centre is left out because it can't be less than itself. Every other pixel has
            // to be strictly lower, or the peak would not be unique.
            if (dx || dy) {
                EXPECT_LT(strength.Sample(7 + dx, 7 + dy, 0), strength.Sample(7, 7, 0));
            }
        }
}

TEST(HarrisDetector, WhiteSquareGivesFourCornersPointingInward) {
    InScratchFolder scratch;
    FeatureList features;
    ASSERT_TRUE(computeFeatures(whiteSquare(), features, 2));
    expectOrientationsFromPlanes(whiteSquare(), features);
    struct Expected {
        int x, y;
        double orientation;
    };
    // Angles are measured with y growing downwards: pi/4 at (5, 5) points right and down, and -3
    // pi/4 at (9, 9) points left and up, both into the square.
    const Expected expected[] = {{5, 5, kPi / 4}, {9, 5, 3 * kPi / 4}, {5, 9, -kPi / 4}, {9, 9, -3 * kPi / 4}};
    ASSERT_EQ(4u, features.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, features[i].id);  // scan order: row by row, left to right
        EXPECT_EQ(expected[i].x, features[i].x);
        EXPECT_EQ(expected[i].y, features[i].y);
        EXPECT_NEAR(expected[i].orientation, features[i].orientation, 1e-6);
        // Stored as a float, then widened.
        EXPECT_EQ(features[i].orientation, static_cast<double>(static_cast<float>(features[i].orientation)));
    }
}

TEST(HarrisDetector, DiagnosticImagesHoldStrengthBottomUpAndMaximaTopDown) {
    InScratchFolder scratch;
    // Off-centre, so that a flipped row shows.
    CFloat32Image image = makeImage(15, 12, [](int x, int y, int) { return x == 4 && y == 3 ? 255 : 0; });
    FeatureList features;
    detectHarrisFeatures(image, features);
    ASSERT_EQ(1u, features.size());
    EXPECT_EQ(4, features[0].x);
    EXPECT_EQ(3, features[0].y);

    // Both pictures are read from the scratch folder, the current folder while the detector ran.
    CUint8Image harris, harrisMax;
    ReadFile(harris, scratch.file("harris.tga").c_str());
    ReadFile(harrisMax, scratch.file("harrisMax.tga").c_str());
    ASSERT_EQ(15, harris.Shape().width);
    ASSERT_EQ(12, harris.Shape().height);
    ASSERT_EQ(1, harris.Shape().nBands);
    ASSERT_EQ(1, harrisMax.Shape().nBands);
    CFloat32Image strength = strengthOf(image);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 15; ++x) {
            // The expected byte is the strength times 255, rounded to the nearest whole number and
            // then clamped to 0..255, so strengths below 0 become black and those above 1 become
            // white.
            float expected = std::floor(255.0f * strength.Sample(x, y, 0) + 0.5f);
            expected = std::min(255.0f, std::max(0.0f, expected));
            // The strength picture is stored upside down: row y is found at 11 - y, so the peak of
            // row 3 sits in row 8. The maxima picture keeps row 3 as row 3.
            EXPECT_EQ(expected, harris.Sample(x, 11 - y, 0)) << x << "," << y;
            EXPECT_EQ(x == 4 && y == 3 ? 255 : 0, harrisMax.Sample(x, y, 0)) << x << "," << y;
        }
    // 255 * 0.498 + 0.5 is about 127.5, just below it, and floor makes that 127.
    EXPECT_EQ(127, harris.Sample(4, 8, 0));  // the peak, about 0.498

    // A second run replaces both files.
    detectHarrisFeatures(makeImage(15, 12, [](int, int, int) { return 0; }), features);
    ReadFile(harrisMax, scratch.file("harrisMax.tga").c_str());
    EXPECT_EQ(0, harrisMax.Sample(4, 3, 0));
}

TEST(HarrisDetector, UniformImages) {
    InScratchFolder scratch;
    FeatureList features;
    // A black picture has no contrast even at its border, since its surroundings count as black
    // too.
    detectHarrisFeatures(makeImage(20, 16, [](int, int, int) { return 0; }), features);
    EXPECT_TRUE(features.empty());
    CUint8Image harris;
    ReadFile(harris, scratch.file("harris.tga").c_str());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(0, harris.Sample(x, y, 0));

    // Outside the image counts as black, so a gray picture has edges along its border and a corner
    // just inside each of its own corners.
    CFloat32Image gray = makeImage(20, 16, [](int, int, int) { return 128; });
    detectHarrisFeatures(gray, features);
    ASSERT_EQ(4u, features.size());
    expectOrientationsFromPlanes(gray, features);
    // Scan order puts the two upper corners first and the two lower ones after them. Mirroring a
    // picture of 20 x 16 maps column x to 19 - x and row y to 15 - y, which ties the four
    // positions together without fixing the exact distance from the border.
    EXPECT_EQ(features[0].x, features[2].x);
    EXPECT_EQ(features[1].x, features[3].x);
    EXPECT_EQ(features[0].y, features[1].y);
    EXPECT_EQ(features[2].y, features[3].y);
    EXPECT_EQ(19 - features[0].x, features[1].x);
    EXPECT_EQ(15 - features[0].y, features[2].y);
    EXPECT_LE(features[0].x, 3);
    EXPECT_LE(features[0].y, 3);
}

TEST(HarrisDetector, DescriptorIsTheGrayPatchWithZerosOutside) {
    InScratchFolder scratch;
    // The white pixel at (0, 0) stands out against its neighbours, whose levels start near 0, and
    // so draws a feature to that corner. The other levels differ by position, so a shifted or
    // transposed patch would show.
    CFloat32Image image =
        makeImage(12, 10, [](int x, int y, int b) { return x == 0 && y == 0 ? 255 : x * 10 + y + b; });
    CFloat32Image gray = ConvertToGray(image);
    FeatureList features;
    detectHarrisFeatures(image, features);
    ASSERT_FALSE(features.empty());
    const Feature& f = features[0];
    // With x + y at most 2, one coordinate is at most 1, and the patch reaches two pixels back
    // from it, so at least one row or column falls outside.
    ASSERT_LT(f.x + f.y, 3);  // near the corner, so that part of the patch lies outside
    expectOrientationsFromPlanes(image, features);
    ASSERT_EQ(25u, f.descriptor.size());
    for (int k = 0; k < 25; ++k) {
        // k runs row by row: k = 7 gives column 2 and row 1, which is the pixel right above the
        // feature.
        int x = f.x + k % 5 - 2, y = f.y + k / 5 - 2;
        EXPECT_EQ(gray.Shape().Contains(x, y) ? gray.Sample(x, y, 0) : 0.0f, f.descriptor[k]) << k;
    }
}

TEST(LocalMaxima, WindowThresholdAndPlateaus) {
    // Reaches three pixels up and left but only two right and down.
    EXPECT_EQ(
        (std::vector<std::pair<int, int>>{{4, 4}}),
        maximaOf(strengthFromTable(12, 12, [](int x, int y) { return (x == 4 || x == 7) && y == 4 ? 0.5f : 0.0f; })));
    // The same asymmetry holds vertically: the pixel at row 7 sees its equal three rows up and is
    // dropped, while the one at row 4 looks down no further than row 6.
    EXPECT_EQ(
        (std::vector<std::pair<int, int>>{{4, 4}}),
        maximaOf(strengthFromTable(12, 12, [](int x, int y) { return x == 4 && (y == 4 || y == 7) ? 0.5f : 0.0f; })));
    // Equal values within reach exclude each other.
    EXPECT_TRUE(maximaOf(strengthFromTable(12, 12, [](int x, int y) {
                    return (x == 4 || x == 6) && y == 4 ? 0.5f : 0.0f;
                })).empty());
    // On a plateau each pixel has an equal neighbour within reach, so none is kept.
    EXPECT_TRUE(maximaOf(strengthFromTable(8, 8, [](int, int) { return 0.3f; })).empty());
    // Threshold 0.01, taken as a double; the border is no obstacle.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}),
              maximaOf(strengthFromTable(8, 8, [](int x, int y) { return x == 0 && y == 0 ? 0.0100001f : 0.0f; })));
    EXPECT_TRUE(
        maximaOf(strengthFromTable(8, 8, [](int x, int y) { return x == 0 && y == 0 ? 0.0099999f : 0.0f; })).empty());
}

TEST(DummyDetector, PicksEightBitSumsOneModuloHundred) {
    struct Case {
        int r, g, b;
        bool picked;
    };
    // The three levels are added before the remainder is taken: 0 + 100 + 1 = 101 and 255 + 255 +
    // 191 = 701 both leave 1, while 100 leaves 0 and 2 leaves 2.
    const Case cases[] = {{1, 0, 0, true},  {101, 0, 0, true},     {0, 100, 1, true}, {100, 0, 0, false},
                          {0, 0, 0, false}, {255, 255, 191, true}, {2, 0, 0, false}};
    for (const Case& c : cases) {
        // The other pixels are 50 in each band, and 150 leaves 50, so only the pixel at (2, 1) can
        // be picked.
        CFloat32Image image = makeImage(3, 2, [&](int x, int y, int b) {
            return x == 2 && y == 1 ? (b == 0 ? c.r : b == 1 ? c.g : c.b) : 50;
        });
        FeatureList features;
        detectDummyFeatures(image, features);
        ASSERT_EQ(c.picked ? 1u : 0u, features.size()) << c.r << " " << c.g << " " << c.b;
        if (!c.picked) continue;
        EXPECT_EQ(1, features[0].type);
        EXPECT_EQ(2, features[0].x);
        EXPECT_EQ(1, features[0].y);
        EXPECT_EQ(0.0, features[0].orientation);
        // The first sample is widened so that the whole sum is done in double; a float sum could
        // round differently and fail the exact comparison below.
        double sum = static_cast<double>(image.Sample(2, 1, 0)) + image.Sample(2, 1, 1) + image.Sample(2, 1, 2);
        EXPECT_EQ(std::vector<double>{sum}, features[0].descriptor);
    }
}

TEST(ComputeFeatures, DispatchesAndNumbersTheWholeList) {
    CFloat32Image image = makeImage(4, 4, [](int x, int y, int b) { return b == 0 && x == y ? 1 : 0; });
    FeatureList features;
    // Five entries are put in beforehand to show what a refused call leaves alone: the length
    // stays 5 and the ids stay 0.
    features.resize(5);
    EXPECT_FALSE(computeFeatures(image, features, 4));
    EXPECT_EQ(5u, features.size());
    EXPECT_EQ(0, features[4].id);
    EXPECT_FALSE(computeFeatures(image, features, 0));

    ASSERT_TRUE(computeFeatures(image, features, 1));
    // Five old entries plus the four diagonal pixels, whose level sum is 1, make nine. The new
    // features are appended, and the ids then run from 1 over old and new entries alike.
    ASSERT_EQ(9u, features.size());
    for (size_t i = 0; i < features.size(); ++i) EXPECT_EQ(static_cast<int>(i + 1), features[i].id);
    EXPECT_EQ(3, features[8].x);
    EXPECT_EQ(3, features[8].y);
}

namespace {

// Sanity on a real photo: a plausible number of corners, in scan order, none in a flat patch.
void checkPhoto(const std::string& path) {
    fl_register_images();
    // The current folder changes before the picture is loaded, so a relative path would be looked
    // up inside the scratch folder.
    InScratchFolder scratch;
    CFloat32Image image;
    ASSERT_TRUE(loadFeatureImage(path.c_str(), image)) << path;
    ImageShape shape = image.Shape();
    FeatureList features;
    ASSERT_TRUE(computeFeatures(image, features, 2));
    // One factor is widened first, so the product is not computed in int. A photo of 600 x 400
    // must then give more than 48 and fewer than 4800 features.
    const size_t pixels = static_cast<size_t>(shape.width) * shape.height;
    EXPECT_GT(features.size(), pixels / 5000) << path;
    EXPECT_LT(features.size(), pixels / 50) << path;
    for (size_t i = 0; i < features.size(); ++i) {
        const Feature& f = features[i];
        ASSERT_EQ(static_cast<int>(i + 1), f.id);
        ASSERT_TRUE(shape.Contains(f.x, f.y));
        if (i > 0) {
            // The order is strict, so a position that appears twice fails as well.
            ASSERT_TRUE(f.y > features[i - 1].y || (f.y == features[i - 1].y && f.x > features[i - 1].x));
        }
        // The patch's brightest and darkest values must differ by more than 0.02, about five of
        // the 255 levels.
        auto range = std::minmax_element(f.descriptor.begin(), f.descriptor.end());
        EXPECT_GT(*range.second - *range.first, 0.02) << path << " feature " << f.id;
    }
    expectOrientationsFromPlanes(image, features);
}

}  // namespace

TEST(HarrisDetector, CoffeePhoto) { checkPhoto(testutil::repoData("coffee/img1.ppm")); }

TEST(HarrisDetector, OxfordPhotos) {
    for (const char* name : {"oxford/graf/img1.ppm", "oxford/boat/img1.ppm"}) {
        // GTEST_SKIP returns from the test, so the first picture that is absent ends the loop.
        if (!testutil::fileExists(testutil::sharedData(name))) GTEST_SKIP() << name << " is not here";
        checkPhoto(testutil::sharedData(name));
    }
}
