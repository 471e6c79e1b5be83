// Multi-scale oriented patches: invariance to quarter turns and whole-pixel shifts, the pyramid's
// sizes and coordinates, suppression, the histograms' normalisation and axes, awkward pictures, and the ROC area on the
// shipped coffee sequence against Harris.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/detect/detection.h"
#include "engine/detect/internal/orientedPatchesDescriptor.h"
#include "engine/detect/internal/patchKernels.h"
#include "engine/detect/orientedPatches.h"
#include "engine/detect/scalePyramid.h"
#include "engine/evaluate/featureSources.h"
#include "engine/pixels/prepare.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

const double kPi = 3.14159265358979323846;

CFloat32Image grayImage(int width, int height, const std::function<float(int, int)>& value) {
    CFloat32Image image(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < 3; ++b) image.Sample(x, y, b) = value(x, y);
    return image;
}

// Random bright and dark rectangles on mid gray: plenty of corners at many sizes.
std::vector<float> blocksPattern(int side, unsigned seed) {
    std::vector<float> values(static_cast<size_t>(side) * side, 0.5f);
    std::mt19937 random(seed);
    for (int i = 0; i < 40; ++i) {
        const int w = 4 + random() % 30, h = 4 + random() % 30;
        const int x0 = random() % (side - w), y0 = random() % (side - h);
        const float shade = static_cast<float>(random() % 256) / 255.0f;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) values[static_cast<size_t>(y) * side + x] = shade;
    }
    return values;
}

double angleBetween(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

TEST(OrientedPatches, QuarterTurnGivesTheSameFeaturesTurned) {
    const int side = 200;
    const std::vector<float> pattern = blocksPattern(side, 7);
    auto at = [&](int x, int y) { return pattern[static_cast<size_t>(y) * side + x]; };
    // turned(x, y) = original(y, side - 1 - x): a feature at (x, y) moves to (side - 1 - y, x).
    const CFloat32Image original = grayImage(side, side, at);
    const CFloat32Image turned = grayImage(side, side, [&](int x, int y) { return at(y, side - 1 - x); });
    FeatureList a, b;
    detectOrientedPatches(original, a);
    detectOrientedPatches(turned, b);
    ASSERT_GT(a.size(), 50u);
    EXPECT_EQ(a.size(), b.size());
    size_t found = 0;
    for (const Feature& f : a) {
        for (const Feature& g : b) {
            if (g.x != side - 1 - f.y || g.y != f.x) continue;
            if (angleBetween(g.orientation, f.orientation + kPi / 2) > 1e-3) continue;
            double largest = 0.0;
            for (int i = 0; i < kOrientedPatchLength; ++i)
                largest = std::max(largest, std::fabs(f.descriptor[i] - g.descriptor[i]));
            if (largest < 1e-3) {
                ++found;
                break;
            }
        }
    }
    // Rounding differs between the two (rows and columns are smoothed in the other order), so a
    // corner on the threshold may come and go; nearly all must match.
    EXPECT_GE(found, a.size() * 95 / 100) << found << " of " << a.size();
}

TEST(OrientedPatches, WholePixelShiftMovesLevelZeroCornersExactly) {
    const int side = 120;
    const std::vector<float> pattern = blocksPattern(side, 3);
    const int dx = 13, dy = 6;
    // The pattern inside a uniform frame, at (20, 20) and shifted by (dx, dy).
    auto placed = [&](int ox, int oy) {
        return grayImage(180, 170, [&, ox, oy](int x, int y) {
            const int px = x - ox, py = y - oy;
            return px >= 0 && py >= 0 && px < side && py < side ? pattern[static_cast<size_t>(py) * side + px] : 0.5f;
        });
    };
    const OrientedPatchSettings settings;
    ScalePyramid pyramids[2];
    std::vector<CornerCandidate> corners[2];
    const CFloat32Image images[2] = {placed(20, 20), placed(20 + dx, 20 + dy)};
    for (int i = 0; i < 2; ++i) {
        std::vector<float> gray;
        for (int y = 0; y < 170; ++y)
            for (int x = 0; x < 180; ++x) gray.push_back(255.0f * images[i].Sample(x, y, 1));
        buildScalePyramid(gray.data(), 180, 170, settings.pyramid, pyramids[i]);
        std::vector<float> strength;
        levelCornerStrength(pyramids[i].levels[0], settings.integrationSigma, strength);
        findLevelCorners(strength, 180, 170, 0, settings.threshold, settings.border, corners[i]);
    }
    ASSERT_GT(corners[0].size(), 20u);
    ASSERT_EQ(corners[0].size(), corners[1].size());
    for (size_t i = 0; i < corners[0].size(); ++i) {
        const CornerCandidate& p = corners[0][i];
        const CornerCandidate& q = corners[1][i];
        EXPECT_EQ(p.x + dx, q.x);
        EXPECT_EQ(p.y + dy, q.y);
        EXPECT_EQ(p.strength, q.strength);
        EXPECT_EQ(p.offsetX, q.offsetX);
        EXPECT_EQ(p.offsetY, q.offsetY);
        // Orientation and histograms read from level 0 itself keep every bit too.
        const double pa = cornerOrientation(pyramids[0], p, 0), qa = cornerOrientation(pyramids[1], q, 0);
        EXPECT_EQ(pa, qa);
        std::vector<double> pd, qd;
        describeGradientHistograms(pyramids[0], p, pa, 1.0, HistogramSettings(), pd);
        describeGradientHistograms(pyramids[1], q, qa, 1.0, HistogramSettings(), qd);
        EXPECT_EQ(pd, qd);
    }
}

TEST(ScalePyramid, LevelSizesAndPositionsFollowTheRatio) {
    // A gray ramp along x stays a ramp after smoothing and resampling, so each level's value
    // says which level-0 column its pixel sits on.
    const int width = 800, height = 640;
    std::vector<float> gray(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) gray[static_cast<size_t>(y) * width + x] = 0.25f * x + 0.125f * y;
    PyramidSettings settings;
    ScalePyramid pyramid;
    buildScalePyramid(gray.data(), width, height, settings, pyramid);
    ASSERT_GE(pyramid.levels.size(), 20u);
    double expectedWidth = width, expectedHeight = height;
    for (size_t k = 0; k < pyramid.levels.size(); ++k) {
        const PyramidLevel& level = pyramid.levels[k];
        if (k > 0) {
            expectedWidth = std::floor(expectedWidth / settings.ratio);
            expectedHeight = std::floor(expectedHeight / settings.ratio);
        }
        ASSERT_EQ(expectedWidth, level.width) << k;
        ASSERT_EQ(expectedHeight, level.height) << k;
        EXPECT_GE(std::min(level.width, level.height), settings.smallestSide);
        EXPECT_NEAR(std::pow(settings.ratio, static_cast<double>(k)), level.scale, 1e-9);
        // Away from the edges, where the replicated border bends the ramp (on the smallest levels
        // it reaches every pixel).
        const int x = level.width / 2 + 1, y = level.height / 3;
        double x0, y0;
        mapPosition(pyramid, static_cast<int>(k), x, y, 0, x0, y0);
        if (std::min(level.width, level.height) >= 24) {
            EXPECT_NEAR(0.25 * x0 + 0.125 * y0, level.at(x, y), 0.02) << k;
        }
        double back, backY;
        mapPosition(pyramid, 0, x0, y0, static_cast<int>(k), back, backY);
        EXPECT_NEAR(x, back, 1e-9);
        EXPECT_NEAR(y, backY, 1e-9);
    }
    // The next level would have had a side below the smallest.
    const PyramidLevel& last = pyramid.levels.back();
    EXPECT_LT(std::floor(last.height / settings.ratio), settings.smallestSide);
}

TEST(OrientedPatches, SuppressionKeepsTheStrongestAndSpreadsTheRest) {
    auto corner = [](int x, int y, float strength) {
        CornerCandidate c;
        c.x = x;
        c.y = y;
        c.strength = strength;
        return c;
    };
    // A cluster around the strongest corner, a weaker one farther off and a weak one far away.
    const std::vector<CornerCandidate> corners = {corner(10, 10, 50), corner(100, 100, 100), corner(102, 100, 85),
                                                  corner(100, 103, 80), corner(300, 20, 12)};
    EXPECT_EQ(std::vector<int>({1}), suppressNonMaxima(corners, 1, -1, 0.9));
    EXPECT_EQ(std::vector<int>({1, 4, 0}), suppressNonMaxima(corners, 3, -1, 0.9));
    // 80 is within 10 % of 85, so only the strongest suppresses it (3 pixels), while 85 lies
    // 2 pixels from the strongest.
    EXPECT_EQ(std::vector<int>({1, 4, 0, 3, 2}), suppressNonMaxima(corners, 10, -1, 0.9));
    // Only the two strongest take part when told so.
    EXPECT_EQ(std::vector<int>({1, 2}), suppressNonMaxima(corners, 10, 2, 0.9));
    EXPECT_TRUE(suppressNonMaxima({}, 10, -1, 0.9).empty());
}

TEST(OrientedPatches, DescriptorsAreNormalised) {
    const int side = 200;
    const std::vector<float> pattern = blocksPattern(side, 11);
    const CFloat32Image image =
        grayImage(side, side, [&](int x, int y) { return pattern[static_cast<size_t>(y) * side + x]; });
    FeatureList histograms;
    ASSERT_TRUE(computeFeatures(image, histograms, 3));
    ASSERT_FALSE(histograms.empty());
    for (size_t i = 0; i < histograms.size(); ++i) {
        const Feature& h = histograms[i];
        ASSERT_EQ(3, h.type);
        ASSERT_EQ(static_cast<int>(i + 1), h.id);
        ASSERT_EQ(static_cast<size_t>(kOrientedPatchLength), h.descriptor.size());
        EXPECT_TRUE(h.x >= 0 && h.x < side && h.y >= 0 && h.y < side);
        // Square roots of shares, length 8.
        double squares = 0.0;
        for (double v : h.descriptor) {
            EXPECT_GE(v, 0.0);
            squares += v * v;
        }
        EXPECT_NEAR(64.0, squares, 1e-9);
    }
}

// The pyramid of a 200 x 200 gray ramp growing by half a gray value per pixel along x.
ScalePyramid rampPyramid() {
    const int side = 200;
    std::vector<float> gray(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) gray[static_cast<size_t>(y) * side + x] = 0.5f * x;
    ScalePyramid pyramid;
    buildScalePyramid(gray.data(), side, side, PyramidSettings(), pyramid);
    return pyramid;
}

TEST(OrientedPatches, GradientHistogramsFollowTheTurnedAxes) {
    // A ramp growing along x: every cell holds one direction, along the window's u axis (bin 0);
    // turned a quarter, the slope points along -v (bin 6). Without clipping and square roots the
    // cells keep the Gaussian weight: the middle four well above the corners.
    const ScalePyramid pyramid = rampPyramid();
    CornerCandidate corner;
    corner.x = 100;
    corner.y = 100;
    HistogramSettings plain;
    plain.clip = 1.0;
    plain.squareRoots = false;
    struct Case {
        const char* name;
        double orientation;
        HistogramSettings settings;
        int bin;
    };
    std::vector<double> ratios;
    for (const Case& c : {Case{"along", 0.0, HistogramSettings(), 0}, Case{"turned", kPi / 2, HistogramSettings(), 6},
                          Case{"along, plain", 0.0, plain, 0}}) {
        std::vector<double> d;
        describeGradientHistograms(pyramid, corner, c.orientation, 1.0, c.settings, d);
        ASSERT_EQ(128u, d.size()) << c.name;
        for (int cell = 0; cell < 16; ++cell)
            for (int b = 0; b < 8; ++b) {
                const double v = d[cell * 8 + b];
                if (b == c.bin)
                    EXPECT_GT(v, 0.5) << c.name << " cell " << cell;
                else
                    EXPECT_NEAR(0.0, v, 1e-6) << c.name << " cell " << cell << " bin " << b;
            }
        // Cells 5, 6, 9 and 10 are the middle four; 0, 3, 12 and 15 the corners.
        EXPECT_NEAR(d[8 * 5 + c.bin], d[8 * 10 + c.bin], 1e-5) << c.name;
        EXPECT_NEAR(d[c.bin], d[8 * 15 + c.bin], 1e-5) << c.name;
        ratios.push_back(d[8 * 5 + c.bin] / d[c.bin]);
    }
    // Clipping and square roots even the cells out.
    EXPECT_GT(ratios[2], 2.0);
    EXPECT_GT(ratios[0], 1.0);
    EXPECT_LT(ratios[0], 0.75 * ratios[2]);
    // Between two directions, a gradient is shared in proportion to its angle from each, in
    // every octant: the window turned so that the slope lies `eighths` of a turn from its u axis.
    for (double eighths : {0.25, 1.5, 2.75, 3.999, 4.0, 5.1, 6.5, 7.9}) {
        std::vector<double> d;
        describeGradientHistograms(pyramid, corner, -eighths * kPi / 4, 1.0, plain, d);
        const int first = static_cast<int>(eighths), second = (first + 1) % 8;
        const double* cell = &d[8 * 5];
        EXPECT_NEAR(eighths - first, cell[second] / (cell[first] + cell[second]), 1e-4) << eighths;
    }
}

TEST(OrientedPatches, AwkwardPicturesGiveFewOrNoFeatures) {
    struct Case {
        const char* name;
        int width, height;
        std::function<float(int, int)> value;
        bool empty;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"1 x 1", 1, 1, [](int, int) { return 1.0f; }, true},
        {"below the window", 30, 20, [](int x, int y) { return (x / 5 + y / 5) % 2 ? 1.0f : 0.0f; }, true},
        {"uniform", 300, 200, [](int, int) { return 0.4f; }, true},
        {"one row", 500, 1, [](int x, int) { return x % 7 ? 0.0f : 1.0f; }, true},
        {"not a number here and there", 120, 90, [&](int x, int y) { return (x * y) % 13 ? (x / 9 + y / 9) % 2 : nan; },
         false},
    };
    for (const Case& c : cases) {
        FeatureList features;
        EXPECT_TRUE(computeFeatures(grayImage(c.width, c.height, c.value), features, 3)) << c.name;
        if (c.empty) {
            EXPECT_TRUE(features.empty()) << c.name;
        }
        for (const Feature& f : features) {
            EXPECT_TRUE(f.x >= 0 && f.x < c.width && f.y >= 0 && f.y < c.height) << c.name;
            EXPECT_EQ(static_cast<size_t>(kOrientedPatchLength), f.descriptor.size()) << c.name;
        }
    }
}

// Each vector path against the plain loops: smoothing and strength planes of awkward widths
// (row ends shorter than a vector, values no photo holds), and every feature of a real photo.
TEST(OrientedPatches, EveryVectorPathGivesThePlainBits) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    PyramidLevel level;
    level.width = 45;
    level.height = 31;
    for (int i = 0; i < level.width * level.height; ++i) level.plane.push_back(value(random));
    level.plane[100] = std::numeric_limits<float>::infinity();
    level.plane[200] = std::nanf("");
    level.plane[201] = 1e30f;
    fl_register_images();
    CFloat32Image photo;
    ASSERT_TRUE(loadFeatureImage(testutil::repoData("coffee/img2.ppm").c_str(), photo));

    struct Result {
        std::vector<float> smoothed, strength;
        std::vector<int> extrema;  // row * width + x of every extremum the kernel finds
        FeatureList features, corners;
    };
    auto run = [&](SimdPath path, Result& result) {
        ScopedSimdPath onPath(path);
        if (!onPath.chosen()) return false;
        std::vector<float> scratch;
        result.smoothed.resize(level.plane.size());
        smoothPlane(level.plane.data(), level.width, level.height, gaussianHalfKernel(1.5), result.smoothed.data(),
                    scratch);
        levelCornerStrength(level, 1.5, result.strength);
        const PatchKernels& kernels = patchKernels(path);
        for (int y = 1; y + 1 < level.height; ++y) {
            const float* row = level.plane.data() + y * level.width;
            for (int x = kernels.nextExtremum(row - level.width, row, row + level.width, 1, level.width - 1, 50.0f);
                 x < level.width - 1;
                 x = kernels.nextExtremum(row - level.width, row, row + level.width, x + 1, level.width - 1, 50.0f))
                result.extrema.push_back(y * level.width + x);
        }
        detectOrientedPatches(photo, result.features);
        detectOrientedPatches(photo, result.corners, orientedCornerSettings());
        return true;
    };
    Result plain;
    ASSERT_TRUE(run(SimdPath::plain, plain));
    ASSERT_GT(plain.features.size(), 300u);
    ASSERT_GT(plain.extrema.size(), 20u);
    ASSERT_GT(plain.corners.size(), 300u);
    auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    for (SimdPath path : {SimdPath::avx2, SimdPath::avx512}) {
        Result other;
        if (!run(path, other)) continue;
        EXPECT_TRUE(sameBits(plain.smoothed, other.smoothed)) << simdPathName(path);
        EXPECT_TRUE(sameBits(plain.strength, other.strength)) << simdPathName(path);
        EXPECT_EQ(plain.extrema, other.extrema) << simdPathName(path);
        for (const auto& lists :
             {std::make_pair(&plain.features, &other.features), std::make_pair(&plain.corners, &other.corners)}) {
            ASSERT_EQ(lists.first->size(), lists.second->size()) << simdPathName(path);
            for (size_t i = 0; i < lists.first->size(); ++i) {
                const Feature& a = (*lists.first)[i];
                const Feature& b = (*lists.second)[i];
                ASSERT_TRUE(a.x == b.x && a.y == b.y && a.orientation == b.orientation && a.descriptor == b.descriptor)
                    << simdPathName(path) << " feature " << i;
            }
        }
    }
}

// benchmark's average AUC for a feature and match type on the shipped coffee sequence.
double coffeeAuc(const std::string& featureType, const std::string& matchType) {
    testutil::TempDir folder;
    const testutil::RunResult run =
        testutil::runFeatures({"benchmark", testutil::repoData("coffee"), featureType, matchType}, folder.path(), 120);
    EXPECT_EQ(0, run.status) << run.out;
    const size_t at = run.out.find("average AUC: ");
    if (at == std::string::npos) return 0.0;
    return std::atof(run.out.c_str() + at + 13);
}

TEST(OrientedPatches, BeatHarrisOnTheCoffeeSequence) {
    for (const char* matchType : {"1", "2"}) {
        const double harris = coffeeAuc("2", matchType);
        const double patches = coffeeAuc("3", matchType);
        EXPECT_GT(patches, harris + 0.1) << "match type " << matchType;
        EXPECT_GT(patches, 0.85) << "match type " << matchType;
    }
}

// The evaluation's "oriented-corners" source is type 3 with the corner setting, and differs from
// the default blobs.
TEST(OrientedPatches, TheCornerSourceIsTheCornerSetting) {
    fl_register_images();
    CFloat32Image photo;
    ASSERT_TRUE(loadFeatureImage(testutil::repoData("coffee/img2.ppm").c_str(), photo));
    const BuiltInDetector* source = nullptr;
    for (const BuiltInDetector& detector : builtInDetectors())
        if (std::string(detector.name) == "oriented-corners") source = &detector;
    ASSERT_NE(source, nullptr);
    FeatureList fromSource, corners, blobs;
    source->detect(photo, fromSource);
    detectOrientedPatches(photo, corners, orientedCornerSettings());
    detectOrientedPatches(photo, blobs);
    ASSERT_GT(corners.size(), 0u);
    ASSERT_EQ(fromSource.size(), corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(fromSource[i].x, corners[i].x);
        EXPECT_EQ(fromSource[i].y, corners[i].y);
        EXPECT_EQ(fromSource[i].descriptor, corners[i].descriptor);
    }
    bool differs = blobs.size() != corners.size();
    for (std::size_t i = 0; !differs && i < corners.size(); ++i) differs = blobs[i].x != corners[i].x;
    EXPECT_TRUE(differs);
}

}  // namespace
