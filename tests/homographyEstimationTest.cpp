// Homography estimation: exact recovery, robustness to wrong matches, and the cases without a model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/geometry/homographyEstimation.h"
#include "engine/features/homography.h"

using namespace features;

namespace {

// A turn, zoom, tilt and shift, as in the test sequences.
Homography knownHomography() {
    Homography H;
    const double h[9] = {0.9, -0.25, 40.0, 0.2, 1.05, -15.0, 2e-4, -1e-4, 1.0};
    std::copy(h, h + 9, H.h);
    return H;
}

PointMatch sent(double x, double y, const Homography& H) {
    PointMatch m{x, y, 0.0, 0.0};
    projectPoint(x, y, H, m.secondX, m.secondY);
    return m;
}

// A small fixed generator for the test's own points.
double uniform(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
}

TEST(HomographyEstimation, PerfectMatchesGiveTheHomographyBack) {
    const Homography truth = knownHomography();
    std::vector<PointMatch> matches;
    for (int y = 0; y < 400; y += 50)
        for (int x = 0; x < 600; x += 75) matches.push_back(sent(x, y, truth));
    Homography fitted;
    ASSERT_TRUE(fitHomography(matches, fitted));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(fitted.h[k], truth.h[k], 1e-9 * (1.0 + std::fabs(truth.h[k]))) << k;
    const HomographyEstimate estimate = estimateHomography(matches, RansacSettings());
    ASSERT_TRUE(estimate.found);
    EXPECT_EQ(estimate.inliers, static_cast<int>(matches.size()));
    EXPECT_LT(cornerError(estimate.H, truth, 600, 400), 1e-6);
    EXPECT_EQ(cornerError(truth, truth, 600, 400), 0.0);
}

// 40 % wrong matches anywhere in the image, the rest off by up to half a pixel: the estimate
// keeps its corners within a pixel, finds every right match, and the same seed gives the same bits.
TEST(HomographyEstimation, WrongMatchesAreLeftOut) {
    const Homography truth = knownHomography();
    std::uint64_t state = 7;
    std::vector<PointMatch> matches;
    for (int k = 0; k < 300; ++k) {
        const double x = 600 * uniform(state), y = 400 * uniform(state);
        PointMatch m = sent(x, y, truth);
        if (k % 5 < 2) {
            m.secondX = 600 * uniform(state);
            m.secondY = 400 * uniform(state);
        } else {
            m.secondX += uniform(state) - 0.5;
            m.secondY += uniform(state) - 0.5;
        }
        matches.push_back(m);
    }
    RansacSettings settings;
    settings.seed = homographySeed("boat", 3);
    const HomographyEstimate estimate = estimateHomography(matches, settings);
    ASSERT_TRUE(estimate.found);
    EXPECT_GE(estimate.inliers, 180);
    EXPECT_LT(estimate.inliers, 190);  // a wrong match lands within 3 pixels only by chance
    EXPECT_LT(cornerError(estimate.H, truth, 600, 400), 1.0);
    const HomographyEstimate again = estimateHomography(matches, settings);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(again.H.h[k], estimate.H.h[k]);
    EXPECT_NE(homographySeed("boat", 3), homographySeed("boat", 4));
}

// Too few matches, or matches on one line or at one point, have no model: the corner error is
// infinite and every accuracy 0.
TEST(HomographyEstimation, NoModelWithoutFourUsableMatches) {
    const Homography truth = knownHomography();
    std::vector<std::vector<PointMatch>> cases = {
        {},
        {sent(0, 0, truth), sent(100, 0, truth), sent(0, 100, truth)},
        {sent(0, 0, truth), sent(10, 10, truth), sent(20, 20, truth), sent(30, 30, truth), sent(50, 50, truth)},
        {sent(5, 5, truth), sent(5, 5, truth), sent(5, 5, truth), sent(5, 5, truth)},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        EXPECT_FALSE(estimateHomography(cases[c], RansacSettings()).found) << c;
        Homography H;
        if (c != 2) {
            EXPECT_FALSE(fitHomography(cases[c], H)) << c;  // too few, or no spread to normalise
        }
    }
    // Through measurePair: two features matching each other cannot give a homography.
    FeatureList a, b;
    for (int k = 0; k < 2; ++k) {
        Feature f;
        f.id = k + 1;
        f.x = 10 + 20 * k;
        f.y = 10;
        f.descriptor = {static_cast<double>(k)};
        a.push_back(f);
        b.push_back(f);
    }
    MeasureSettings settings;
    settings.matchType = 1;
    const PairMeasures m = measurePair(a, b, Homography(), ImageSize{50, 50}, ImageSize{50, 50}, settings);
    EXPECT_FALSE(m.estimate.found);
    EXPECT_EQ(m.homographyError, std::numeric_limits<double>::infinity());
    for (double accuracy : m.homographyAccuracy) EXPECT_EQ(accuracy, 0.0);
}

}  // namespace
