// countCorrespondences finds its pairs through cells; it must give what comparing every pair
// gives, on the cases where a search could go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/features/feature.h"
#include "engine/features/homography.h"

using namespace features;

namespace {

// Every pair measured, sorted nearest first (ties by i, then j), taken while both ends are free.
int everyPairCount(const FeatureList& first, const FeatureList& second, const std::vector<int>& firstInside,
                   const std::vector<int>& secondInside, const Homography& H, double radius,
                   PositionPrecision precision) {
    // Tuples compare by distance, then i, then j, so plain sorting gives the order of taking, ties
    // included.
    std::vector<std::tuple<double, int, int>> pairs;
    for (int i : firstInside) {
        const FeaturePosition a = featurePosition(first[static_cast<std::size_t>(i)], precision);
        double x, y;
        projectPoint(a.x, a.y, H, x, y);
        for (int j : secondInside) {
            const FeaturePosition b = featurePosition(second[static_cast<std::size_t>(j)], precision);
            const double dx = x - b.x, dy = y - b.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            // The comparison is false when the distance or the radius is not a number, so such
            // pairs drop out and the sort gets no NaN, which would break its ordering. Infinity <=
            // infinity holds, so an infinite radius does take infinitely distant points.
            if (d <= radius) pairs.emplace_back(d, i, j);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> firstTaken(first.size()), secondTaken(second.size());
    int count = 0;
    for (const auto& pair : pairs) {
        const int i = std::get<1>(pair), j = std::get<2>(pair);
        // Nearest first is greedy and need not give the largest count. With pairs (1, 0, 0), (2,
        // 0, 1) and (3, 1, 0), the first takes both features 0, the other two each share an end
        // with it, and the count is 1 although two pairs could be formed.
        if (firstTaken[static_cast<std::size_t>(i)] || secondTaken[static_cast<std::size_t>(j)]) continue;
        firstTaken[static_cast<std::size_t>(i)] = secondTaken[static_cast<std::size_t>(j)] = true;
        ++count;
    }
    return count;
}

// Fills the precise and the whole-pixel position of each feature, so that one list serves both
// precisions. A coordinate that is infinite or not a number becomes 0 in whole pixels: {nan, 5} is
// stored with x = 0 and y = 5.
FeatureList pointsAt(const std::vector<std::pair<double, double>>& xy) {
    FeatureList list(xy.size());
    for (std::size_t k = 0; k < xy.size(); ++k) {
        list[k].id = static_cast<int>(k + 1);
        list[k].preciseX = xy[k].first;
        list[k].preciseY = xy[k].second;
        list[k].x = std::isfinite(xy[k].first) ? roundToInt(xy[k].first) : 0;
        list[k].y = std::isfinite(xy[k].second) ? roundToInt(xy[k].second) : 0;
    }
    return list;
}

// Many points on few whole pixels, so that distances tie often.
FeatureList crowd(std::mt19937& random, int count, int width, int height) {
    // Callers put 400 points on 40 x 30 = 1200 pixels. The generator is passed by reference and
    // moves on, so two calls in a row give different crowds.
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1);
    std::vector<std::pair<double, double>> xy;
    for (int k = 0; k < count; ++k) xy.emplace_back(x(random), y(random));
    return pointsAt(xy);
}

// Takes every index without looking at the position, so points outside a picture and infinite ones
// enter the search too.
std::vector<int> allOf(const FeatureList& list) {
    std::vector<int> all(list.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    return all;
}

// The copy does not check the length against H.h. Callers here pass nine numbers.
Homography matrix(std::initializer_list<double> h) {
    Homography H;
    std::copy(h.begin(), h.end(), H.h);
    return H;
}

}  // namespace

// No count is written down: everyPairCount supplies the expected value for each case. The
// generator's seed is fixed, so a failure comes back on the next run.
TEST(CorrespondenceSearch, CellsFindWhatComparingEveryPairFinds) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 random(11);
    const FeatureList crowdA = crowd(random, 400, 40, 30), crowdB = crowd(random, 400, 40, 30);
    const Homography identity, shift = matrix({1, 0, 0.5, 0, 1, -0.25, 0, 0, 1});
    const Homography tilt = matrix({0.9, 0.1, 3, -0.05, 1.1, 2, 1e-4, -2e-4, 1});
    struct Case {
        const char* what;
        FeatureList first, second;
        Homography H;
        double radius;
    };
    // In "at the radius", {6, 6} and {9, 10} differ by 3 and 4, so their distance is exactly 5 and
    // the pair counts. In "just beyond the radius" the 10 is replaced by the next larger double,
    // the distance comes out just above 5, and the pair must not count.
    const Case cases[] = {
        {"empty first", FeatureList(), crowdB, identity, 5.0},
        {"empty second", crowdA, FeatureList(), identity, 5.0},
        {"crowded ties", crowdA, crowdB, identity, 2.0},
        {"crowded ties, radius 0", crowdA, crowdB, identity, 0.0},
        {"crowded, half-pixel shift", crowdA, crowdB, shift, 1.5},
        {"crowded, tilted", crowdA, crowdB, tilt, 3.0},
        {"crowded, radius wider than the picture", crowdA, crowdB, identity, 100.0},
        {"crowded, infinite radius", crowdA, crowdB, identity, inf},
        {"crowded, radius not a number", crowdA, crowdB, identity, nan},
        // Exactly at the radius across a cell's border (3-4-5 triangles at multiples of 6).
        {"at the radius", pointsAt({{6, 6}, {12, 0}, {0, 18}}), pointsAt({{9, 10}, {15, 4}, {3, 14}, {18, 6}}),
         identity, 5.0},
        {"just beyond the radius", pointsAt({{6, 6}}), pointsAt({{9, std::nextafter(10.0, 11.0)}}), identity, 5.0},
        // A position not a number falls back to whole pixels; infinite ones are never near.
        {"positions not numbers", pointsAt({{nan, 5}, {2, nan}, {7, 7}}), pointsAt({{0, 5}, {2, 1}, {7, 8}}),
         identity, 2.0},
        {"infinite positions", pointsAt({{inf, 5}, {1, 1}}), pointsAt({{inf, 5}, {-inf, 1}, {1, 2}}), identity, 3.0},
        {"infinite positions, infinite radius", pointsAt({{1, 1}, {2, 2}}), pointsAt({{inf, 5}, {1, 2}}), identity,
         inf},
        // Far beyond any picture, and far apart: cells cannot cover them all.
        {"huge positions", pointsAt({{1e13, 1e13}, {1e13 + 2, 1e13}, {-3e15, 7}, {0, 0}}),
         pointsAt({{1e13 + 1, 1e13}, {-3e15, 8}, {1, 0}, {1e300, -1e300}}), identity, 3.0},
        {"spread far apart", pointsAt({{0, 0}, {1e9, 1e9}, {-1e9, 5e8}}), pointsAt({{1, 1}, {1e9, 1e9 + 1}, {-1e9, 0}}),
         identity, 2.0},
        // A projection that divides by zero or gives no number.
        {"vanishing line", pointsAt({{0, 0}, {10, 10}}), pointsAt({{0, 0}, {10, 10}}),
         matrix({1, 0, 0, 0, 1, 0, 0.1, 0, -1}), 5.0},
        {"homography not numbers", pointsAt({{0, 0}}), pointsAt({{0, 0}}), matrix({nan, 0, 0, 0, 1, 0, 0, 0, 1}), 5.0},
    };
    for (const Case& c : cases) {
        // The precision can change the answer: in whole pixels the "just beyond" point rounds back
        // to {9, 10}, at distance 5, and counts.
        for (PositionPrecision precision : {PositionPrecision::asGiven, PositionPrecision::wholePixels}) {
            const std::vector<int> firstInside = allOf(c.first), secondInside = allOf(c.second);
            EXPECT_EQ(countCorrespondences(c.first, c.second, firstInside, secondInside, c.H, c.radius, precision),
                      everyPairCount(c.first, c.second, firstInside, secondInside, c.H, c.radius, precision))
                << c.what;
        }
    }
    // A subset of the lists, listed out of order and with a repeat.
    const std::vector<int> someA = {5, 3, 300, 3, 17}, someB = {399, 0, 8, 250, 17};
    // The precision is left out in this call but given to everyPairCount, so this also checks that
    // the default acts like asGiven.
    EXPECT_EQ(countCorrespondences(crowdA, crowdB, someA, someB, identity, 30.0),
              everyPairCount(crowdA, crowdB, someA, someB, identity, 30.0, PositionPrecision::asGiven));
}

// Points spread as a matcher's keypoints are, over a picture, many near their partners.
TEST(CorrespondenceSearch, PictureSizedSetsCountAlike) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> x(0.0, 799.0), y(0.0, 599.0);
    std::normal_distribution<double> noise(0.0, 2.0);
    const Homography H = matrix({0.95, 0.02, 12, -0.03, 1.01, -7, 2e-5, 1e-5, 1});
    std::vector<std::pair<double, double>> a, b;
    for (int k = 0; k < 2000; ++k) {
        a.emplace_back(x(random), y(random));
        double u, v;
        projectPoint(a.back().first, a.back().second, H, u, v);
        // Every third point of the second set is placed at random; the other 1333 of 2000 are the
        // projected partner plus noise, and may fall outside the picture.
        b.emplace_back(k % 3 == 0 ? x(random) : u + noise(random), k % 3 == 0 ? y(random) : v + noise(random));
    }
    const FeatureList first = pointsAt(a), second = pointsAt(b);
    // With noise of 2 pixels on each axis, about one true partner in eight lies within 1 pixel and
    // about 96 in 100 within 5. At 20 many wrong points compete as well, so the order of taking
    // matters more.
    for (double radius : {1.0, 5.0, 20.0})
        EXPECT_EQ(countCorrespondences(first, second, allOf(first), allOf(second), H, radius),
                  everyPairCount(first, second, allOf(first), allOf(second), H, radius, PositionPrecision::asGiven))
            << radius;
}
