// The window shape of the oriented patches: it follows an elongated blob's axes and, undone in
// full, comes out as the blob's own shape; and it brings the descriptors of a picture and of the
// picture seen aside closer together.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/detect/internal/orientedPatchesDescriptor.h"
#include "engine/detect/orientedPatches.h"
#include "engine/detect/scalePyramid.h"
#include "engine/features/homography.h"
#include "engine/pixels/prepare.h"
#include "pictures/rgbImage.h"
#include "pictures/warp.h"
#include "testUtil.h"

using namespace features;

namespace {

const double kPi = 3.14159265358979323846;

// A dark Gaussian blob on mid gray, deviations `along` and `across` of axes turned by `angle`,
// in the middle of a 160 x 160 picture; its pyramid.
ScalePyramid blobPyramid(double along, double across, double angle) {
    const int side = 160;
    const double c = std::cos(angle), s = std::sin(angle), centre = side / 2;
    std::vector<float> gray(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = c * (x - centre) + s * (y - centre), v = -s * (x - centre) + c * (y - centre);
            const double value = std::exp(-0.5 * (u * u / (along * along) + v * v / (across * across)));
            gray[static_cast<size_t>(y) * side + x] = static_cast<float>(128.0 - 100.0 * value);
        }
    ScalePyramid pyramid;
    buildScalePyramid(gray.data(), side, side, PyramidSettings(), pyramid);
    return pyramid;
}

// The shape's singular values (larger over smaller) and the direction of its longer axis.
void stretchOf(const WindowShape& m, double& ratio, double& direction) {
    // Eigenvalues of m m^T, the window's covariance.
    const double xx = m.a * m.a + m.b * m.b, xy = m.a * m.c + m.b * m.d, yy = m.c * m.c + m.d * m.d;
    const double half = 0.5 * (xx + yy), spread = std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
    ratio = std::sqrt((half + spread) / (half - spread));
    direction = 0.5 * std::atan2(2.0 * xy, xx - yy);
}

double axisDifference(double a, double b) {  // between two undirected axes
    const double d = std::fmod(std::fabs(a - b), kPi);
    return std::min(d, kPi - d);
}

TEST(OrientedPatchShape, FollowsTheBlobsAxes) {
    CornerCandidate centre;
    centre.x = 80;
    centre.y = 80;
    ShapeSettings full;  // undone in full, rounds until it settles
    full.strength = 1.0;
    full.rounds = 12;
    ShapeSettings none;
    none.rounds = 0;
    // The pyramid's own blur (sigma 2) widens both axes: 10 and 5 become 10.2 and 5.39.
    const double settled = std::sqrt(104.0 / 29.0);
    struct Case {
        const char* name;
        double along, across, angle;
        ShapeSettings settings;
        double lowest, highest;  // of the ratio of the window's sides
    };
    const ShapeSettings standard;
    const Case cases[] = {
        {"round", 6.0, 6.0, 0.0, standard, 1.0, 1.01},
        // One round measures the gradients' moments in a round window of sigma 6, narrower than
        // the blob: their ratio is about 6.2, whose fourth root the window takes.
        {"along x, default", 10.0, 5.0, 0.0, standard, 1.5, 1.65},
        {"along y, default", 10.0, 5.0, kPi / 2, standard, 1.5, 1.65},
        {"diagonal, default", 10.0, 5.0, 0.6, standard, 1.5, 1.65},
        {"along x, in full", 10.0, 5.0, 0.0, full, 0.97 * settled, 1.03 * settled},
        {"diagonal, in full", 10.0, 5.0, 2.2, full, 0.97 * settled, 1.03 * settled},
        {"thin, in full", 24.0, 3.0, 1.0, full, 0.99 * full.maxAnisotropy, 1.01 * full.maxAnisotropy},
        {"no rounds", 10.0, 5.0, 0.6, none, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowShape shape = cornerShape(blobPyramid(c.along, c.across, c.angle), centre, 1.0, c.settings);
        EXPECT_NEAR(1.0, shape.a * shape.d - shape.b * shape.c, 1e-9);  // the window keeps its area
        double ratio, direction;
        stretchOf(shape, ratio, direction);
        EXPECT_GE(ratio, c.lowest);
        EXPECT_LE(ratio, c.highest);
        if (ratio > 1.05) {
            EXPECT_LT(axisDifference(direction, c.angle), 0.02) << direction;
        }
    }
    // The direction in the picture of a window axis: the shape's image of it.
    WindowShape stretched;
    stretched.a = 2.0;
    stretched.d = 0.5;
    EXPECT_NEAR(std::atan2(0.5, 2.0), pictureDirection(stretched, kPi / 4), 1e-12);
    EXPECT_EQ(0.3, pictureDirection(WindowShape(), 0.3));
}

// The coffee photo, and the same seen aside: stretched by 1 / 0.55 across an axis at 30 degrees
// about its centre (warpImage, as makeSequence makes its views). More of its features find their
// own counterpart as their nearest descriptor with the shape than with a square window.
TEST(OrientedPatchShape, MatchesMoreOfASlantedView) {
    fl_register_images();
    RgbImage photo;
    ASSERT_TRUE(loadRgbImage(testutil::repoData("coffee/img1.ppm"), photo));
    // centre + (I + (stretch - 1) n n^T)(p - centre), n across the axis.
    const double axis = kPi / 6, grow = 1.0 / 0.55 - 1.0;
    const double nx = -std::sin(axis), ny = std::cos(axis);
    const double cx = (photo.width - 1) / 2.0, cy = (photo.height - 1) / 2.0;
    const double a = 1.0 + grow * nx * nx, b = grow * nx * ny, d = 1.0 + grow * ny * ny;
    const Homography stretch{{a, b, cx - a * cx - b * cy, b, d, cy - b * cx - d * cy, 0.0, 0.0, 1.0}};
    testutil::TempDir dir;
    const RgbImage seenPhoto = warpImage(photo, stretch, photo.width, photo.height, Rgb{128, 128, 128});
    std::string problem;
    ASSERT_TRUE(savePpm(dir.file("seen.ppm"), seenPhoto, problem)) << problem;
    CFloat32Image flat, seen;
    ASSERT_TRUE(loadFeatureImage(testutil::repoData("coffee/img1.ppm").c_str(), flat));
    ASSERT_TRUE(loadFeatureImage(dir.file("seen.ppm").c_str(), seen));
    // Of the features with a counterpart in the other view (within 1.5 pixels), the share whose
    // nearest descriptor there is that counterpart.
    auto shareFound = [&](const OrientedPatchSettings& settings) {
        FeatureList a, b;
        detectOrientedPatches(flat, a, settings);
        detectOrientedPatches(seen, b, settings);
        int counterparts = 0, found = 0;
        for (const Feature& f : a) {
            double vx, vy;
            projectPoint(f.preciseX, f.preciseY, stretch, vx, vy);
            double nearest = 1e300, nearestPlace = 1e300;
            bool placed = false;
            for (const Feature& g : b) {
                double squares = 0.0;
                for (size_t i = 0; i < f.descriptor.size(); ++i)
                    squares += (f.descriptor[i] - g.descriptor[i]) * (f.descriptor[i] - g.descriptor[i]);
                const double place = std::hypot(g.preciseX - vx, g.preciseY - vy);
                placed = placed || place <= 1.5;
                if (squares < nearest) {
                    nearest = squares;
                    nearestPlace = place;
                }
            }
            counterparts += placed;
            found += placed && nearestPlace <= 1.5;
        }
        EXPECT_GT(counterparts, 50);
        return static_cast<double>(found) / std::max(counterparts, 1);
    };
    OrientedPatchSettings square;
    square.shape.rounds = 0;
    const double withShape = shareFound(OrientedPatchSettings()), without = shareFound(square);
    EXPECT_GT(withShape, without + 0.05) << withShape << " against " << without;
}

}  // namespace
