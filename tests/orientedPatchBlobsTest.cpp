// Blobs of the oriented patches: a Gaussian blob is found once, at the level of its scale and at
// its centre, and a quarter turn of the picture turns the feature with it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/detect/internal/orientedPatchBlobs.h"
#include "engine/detect/orientedPatches.h"
#include "engine/detect/scalePyramid.h"
#include "testUtil.h"

using namespace features;

namespace {

const double kPi = 3.14159265358979323846;

// A bright Gaussian blob of the given sigma at (cx, cy) on a darker ground, gray 0 to 255.
std::vector<float> blobPicture(int side, double cx, double cy, double sigma) {
    std::vector<float> gray(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            gray[static_cast<size_t>(y) * side + x] = static_cast<float>(
                60.0 + 150.0 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2.0 * sigma * sigma)));
    return gray;
}

// Every blob of the picture on every level with both sides at least 48 pixels.
std::vector<CornerCandidate> allBlobs(const std::vector<float>& gray, int side) {
    const OrientedPatchSettings settings;
    ScalePyramid pyramid;
    buildScalePyramid(gray.data(), side, side, settings.pyramid, pyramid);
    std::vector<std::vector<float>> bands(pyramid.levels.size());
    std::vector<float> scratch;
    const std::vector<double> blurs = levelBlurs(settings.pyramid, 0.0, static_cast<int>(bands.size()));
    for (size_t k = 0; k < bands.size(); ++k)
        levelBandPass(pyramid.levels[k], gaussianHalfKernel(settings.blobStep * blurs[k]), bands[k], scratch);
    std::vector<CornerCandidate> blobs;
    for (size_t k = 0; k < bands.size() && pyramid.levels[k].width >= 48; ++k)
        findLevelBlobs(pyramid, bands, static_cast<int>(k), 0.5f, 3, 10.0, blobs);
    for (CornerCandidate& blob : blobs) {
        double x, y;
        mapPosition(pyramid, blob.level, blob.refinedX(), blob.refinedY(), 0, x, y);
        blob.offsetX = x - blob.x;  // kept as a level-0 position for the checks below
        blob.offsetY = y - blob.y;
    }
    return blobs;
}

TEST(OrientedPatchBlobs, GaussianBlobIsFoundOnceAtTheLevelOfItsScale) {
    const int side = 320;
    const OrientedPatchSettings settings;
    const std::vector<double> blurs = levelBlurs(settings.pyramid, 0.0, 20);
    for (double sigma : {4.0, 8.0}) {
        const std::vector<CornerCandidate> blobs = allBlobs(blobPicture(side, 159.5, 159.5, sigma), side);
        ASSERT_EQ(blobs.size(), 1u) << "sigma " << sigma;
        EXPECT_NEAR(blobs[0].refinedX(), 159.5, 0.6);
        EXPECT_NEAR(blobs[0].refinedY(), 159.5, 0.6);
        // The level minus itself at twice its blur s peaks, at a Gaussian blob's centre, where
        // s = sigma / sqrt(2) in picture pixels.
        int expected = 0;
        for (int k = 1; k < 20; ++k) {
            auto miss = [&](int level) {
                return std::fabs(
                    std::log(blurs[level] * std::pow(settings.pyramid.ratio, level) * std::sqrt(2.0) / sigma));
            };
            if (miss(k) < miss(expected)) expected = k;
        }
        EXPECT_NEAR(blobs[0].level, expected, 1) << "sigma " << sigma;
    }
}

TEST(OrientedPatchBlobs, QuarterTurnTurnsTheBlobFeature) {
    const int side = 160;
    const std::vector<float> gray = blobPicture(side, 60.0, 95.0, 4.0);
    // turned(x, y) = original(y, side - 1 - x): a feature at (x, y) moves to (side - 1 - y, x).
    std::vector<float> turned(gray.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            turned[static_cast<size_t>(y) * side + x] = gray[static_cast<size_t>(side - 1 - x) * side + y];
    OrientedPatchSettings settings;
    settings.detector = PatchDetector::blobs;
    settings.blobThreshold = 0.5f;
    auto detect = [&](const std::vector<float>& plane) {
        CFloat32Image image(side, side, 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int b = 0; b < 3; ++b) image.Sample(x, y, b) = plane[static_cast<size_t>(y) * side + x] / 255.0f;
        FeatureList features;
        detectOrientedPatches(image, features, settings);
        return features;
    };
    const FeatureList a = detect(gray), b = detect(turned);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].x, side - 1 - a[0].y);
    EXPECT_EQ(b[0].y, a[0].x);
    EXPECT_NEAR(std::remainder(b[0].orientation - a[0].orientation - kPi / 2, 2 * kPi), 0.0, 1e-3);
    double largest = 0.0;
    for (int i = 0; i < kOrientedPatchLength; ++i)
        largest = std::max(largest, std::fabs(a[0].descriptor[i] - b[0].descriptor[i]));
    EXPECT_LT(largest, 1e-3);
}

}  // namespace
