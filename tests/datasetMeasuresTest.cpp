// The measures of one pair on small hand-made cases whose answers are known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/features/feature.h"
#include "engine/features/homography.h"
#include "engine/match/matching.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

Feature at(int x, int y, std::vector<double> descriptor = {0.0}) {
    Feature f;
    f.type = 2;
    f.x = x;
    f.y = y;
    f.descriptor = std::move(descriptor);
    return f;
}

FeatureList listOf(std::vector<Feature> features) {
    FeatureList list(features.begin(), features.end());
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<int>(i + 1);
    return list;
}

Homography translation(double dx, double dy) {
    Homography H;
    H.h[2] = dx;
    H.h[5] = dy;
    return H;
}

TEST(DatasetMeasures, InverseIsTheAdjugateOverTheDeterminant) {
    Homography H;
    const double h[9] = {2, 0, 4, 0, 4, 8, 0, 0, 1};  // determinant 8
    std::copy(h, h + 9, H.h);
    const Homography inverse = inverseHomography(H);
    const double expected[9] = {0.5, 0, -2, 0, 0.25, -2, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(inverse.h[k], expected[k]) << k;
    // A singular matrix divides by zero: nothing is then inside any image.
    Homography singular;
    singular.h[8] = 0;
    singular.h[4] = 0;
    const Homography none = inverseHomography(singular);
    EXPECT_TRUE(featuresInside(listOf({at(0, 0), at(1, 1)}), none, ImageSize{10, 10}).empty());
}

// Inside means 0 <= x <= w - 1 and 0 <= y <= h - 1 after projection; NaN is outside.
TEST(DatasetMeasures, CommonRegionIncludesItsBorderOnly) {
    const FeatureList list = listOf({at(8, 0), at(9, 0), at(-1, -1), at(0, 8), at(0, 9), at(-2, 3)});
    const std::vector<int> inside = featuresInside(list, translation(1, 1), ImageSize{10, 10});
    EXPECT_EQ(inside, (std::vector<int>{0, 2, 3}));
    Homography vanishing;  // w = 0 everywhere: 0/0 and x/0
    vanishing.h[8] = 0;
    EXPECT_TRUE(featuresInside(listOf({at(0, 0), at(3, 4)}), vanishing, ImageSize{10, 10}).empty());
}

TEST(DatasetMeasures, GreedyCorrespondencesTakeNearestFirstThenLowerPositions) {
    struct Case {
        const char* what;
        FeatureList first, second;
        int expected;
    };
    const Case cases[] = {
        // Both first features are 1 from b0; a0 wins the tie, so a1 falls back to b1 (2 away).
        {"tie on i", listOf({at(10, 10), at(12, 10)}), listOf({at(11, 10), at(14, 10)}), 2},
        // a0 is 1 from both b0 and b1; taking b0 (lower j) leaves b1 to a1.
        {"tie on j", listOf({at(10, 10), at(13, 10)}), listOf({at(9, 10), at(11, 10)}), 2},
        // a1 is nearer to b0 than a0 is: a1 takes it although a0 comes first.
        {"nearest first", listOf({at(10, 10), at(12, 10)}), listOf({at(12, 11)}), 1},
        // Exactly at the radius counts, just beyond does not (3-4-5 triangle).
        {"radius", listOf({at(10, 10), at(20, 10)}), listOf({at(13, 14), at(23, 15)}), 1},
    };
    for (const Case& c : cases) {
        std::vector<int> all1(c.first.size()), all2(c.second.size());
        for (std::size_t i = 0; i < all1.size(); ++i) all1[i] = static_cast<int>(i);
        for (std::size_t j = 0; j < all2.size(); ++j) all2[j] = static_cast<int>(j);
        const double radius = std::string(c.what) == "radius" ? 5.0 : 2.5;
        EXPECT_EQ(countCorrespondences(c.first, c.second, all1, all2, Homography(), radius), c.expected) << c.what;
    }
}

TEST(DatasetMeasures, PairWithoutCommonFeaturesScoresZero) {
    const FeatureList a = listOf({at(1, 1, {1.0}), at(2, 2, {2.0})});
    const FeatureList b = listOf({at(1, 1, {1.0}), at(2, 2, {2.0})});
    const PairMeasures m =
        measurePair(a, b, translation(1000, 0), ImageSize{10, 10}, ImageSize{10, 10}, MeasureSettings());
    EXPECT_EQ(m.common1, 0);
    EXPECT_EQ(m.common2, 0);
    EXPECT_EQ(m.repeatability, 0.0);
    EXPECT_EQ(m.matchingScore, 0.0);
    // Mutual neighbours do not care about the region: both pairs are mutual, both far off.
    EXPECT_EQ(m.mutual, 2);
    EXPECT_EQ(m.mma[9], 0.0);
}

// Descriptors on a line: a0 = 0, a1 = 10 against b0 = 1, b1 = 2. a0 and b0 choose each other;
// a1 chooses b1, but b1's nearest is a0, so that pair is not mutual.
TEST(DatasetMeasures, OnlyMutualNearestNeighboursEnterTheAccuracy) {
    const FeatureList a = listOf({at(10, 10, {0.0}), at(30, 30, {10.0})});
    const FeatureList b = listOf({at(13, 10, {1.0}), at(30, 30, {2.0})});
    for (int matchType : {1, 2}) {
        MeasureSettings settings;
        settings.matchType = matchType;
        const PairMeasures m = measurePair(a, b, Homography(), ImageSize{50, 50}, ImageSize{50, 50}, settings);
        EXPECT_EQ(m.mutual, 1) << matchType;
        for (int t = 1; t <= kMmaThresholds; ++t) EXPECT_EQ(m.mma[t - 1], t >= 3 ? 1.0 : 0.0) << t;
    }
    // With no mutual pair at all the accuracy is 0, not 0/0.
    const PairMeasures none =
        measurePair(a, FeatureList(), Homography(), ImageSize{50, 50}, ImageSize{50, 50}, MeasureSettings());
    EXPECT_EQ(none.mutual, 0);
    EXPECT_EQ(none.mma[0], 0.0);
}

// Ratio test: a0's nearest b0 (1 away) over b1 (4 away) scores 0.25; a1 scores 2/6 against b1 and b2.
// The matching score counts correct partners whose score is strictly below the threshold.
TEST(DatasetMeasures, MatchingScoreCountsCorrectConfidentMatches) {
    const FeatureList a = listOf({at(10, 10, {0.0}), at(20, 20, {10.0}), at(40, 40, {30.0})});
    const FeatureList b = listOf({at(10, 12, {1.0}), at(20, 20, {12.0}), at(5, 40, {4.0})});
    struct Case {
        int matchType;
        double ratio;
        int matched;
    };
    for (const Case& c : {Case{2, 0.8, 2}, Case{2, 0.3, 1}, Case{2, 0.25, 0}, Case{1, 0.0, 2}}) {
        MeasureSettings settings;
        settings.matchType = c.matchType;
        settings.ratioThreshold = c.ratio;
        const PairMeasures m = measurePair(a, b, Homography(), ImageSize{50, 50}, ImageSize{50, 50}, settings);
        EXPECT_EQ(m.matched, c.matched) << c.matchType << " " << c.ratio;
        EXPECT_EQ(m.matchingScore, c.matched / 3.0);
        EXPECT_EQ(m.correspondences, 2);  // a0-b0 (2 px) and a1-b1; a2 and b2 are 35 apart
    }
}

// Two features of A whose nearest is the same feature of B count once, for the better score, so
// the matching score stays at most 1; and a sub-pixel position is measured as it is unless whole
// pixels are asked for.
TEST(DatasetMeasures, MatchingScoreIsOneToOneAndPositionsArePrecise) {
    const FeatureList a = listOf({at(10, 10, {0.0}), at(11, 10, {0.5})});
    FeatureList b = listOf({at(10, 10, {0.2})});
    b[0].preciseX = 10.4;  // 0.4 px from a0 and 0.6 px from a1; at whole pixels 0 and 1
    b[0].preciseY = 10.0;
    struct Case {
        bool integer;
        double radius;
        int matched;
    };
    for (const Case& c : {Case{false, 0.3, 0}, Case{true, 0.3, 1}, Case{false, 0.5, 1}, Case{false, 1.0, 1},
                          Case{true, 1.0, 1}}) {
        MeasureSettings settings;
        settings.matchType = 1;
        settings.radius = c.radius;
        settings.integerPositions = c.integer;
        const PairMeasures m = measurePair(a, b, Homography(), ImageSize{50, 50}, ImageSize{50, 50}, settings);
        EXPECT_EQ(m.matched, c.matched) << c.integer << " " << c.radius;
        EXPECT_EQ(m.matchingScore, c.matched / 1.0);
    }
}

// The shipped Harris lists: every instruction set gives the plain loops' record to the last bit.
TEST(DatasetMeasures, EveryVectorPathGivesThePlainLoopsRecord) {
    FeatureList first, second;
    Homography H;
    std::string problem;
    ASSERT_TRUE(first.load(testutil::repoData("coffee/img1.f")));
    ASSERT_TRUE(second.load(testutil::repoData("coffee/img2.f")));
    ASSERT_TRUE(readHomographyFile(testutil::repoData("coffee/H1to2p"), H, problem)) << problem;
    const ImageSize size{600, 400};
    for (int matchType : {1, 2}) {
        MeasureSettings settings;
        settings.matchType = matchType;
        PairMeasures plain;
        {
            ScopedSimdPath onPath(SimdPath::plain);
            ASSERT_TRUE(onPath.chosen());
            plain = measurePair(first, second, H, size, size, settings);
        }
        EXPECT_GT(plain.mutual, 100);
        for (SimdPath path : {SimdPath::avx2, SimdPath::avx512}) {
            ScopedSimdPath onPath(path);
            if (!onPath.chosen()) continue;
            SCOPED_TRACE(simdPathName(path));
            const PairMeasures m = measurePair(first, second, H, size, size, settings);
            EXPECT_EQ(m.correspondences, plain.correspondences);
            EXPECT_EQ(m.matched, plain.matched);
            EXPECT_EQ(m.mutual, plain.mutual);
            for (int t = 0; t < kMmaThresholds; ++t) EXPECT_EQ(m.mma[t], plain.mma[t]);
            EXPECT_EQ(m.auc, plain.auc);
            EXPECT_EQ(m.meanError, plain.meanError);
            for (int k = 0; k < 9; ++k) EXPECT_EQ(m.estimate.H.h[k], plain.estimate.H.h[k]);
        }
    }
}

}  // namespace
