// buildRocCurve counts each threshold's accepted matches by a search in sorted scores; it must
// give, bit for bit, the rates that counting every match at every threshold gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/evaluate/matchRoc.h"

using namespace features;

namespace {

// Every match tried at every threshold.
std::vector<ROCPoint> everyMatchCurve(const FeatureMatchList& matches, const std::vector<bool>& flags,
                                      const std::vector<double>& thresholds) {
    // Only pairs having both a score and a flag count; the surplus of the longer list is ignored.
    const std::size_t count = std::min(matches.size(), flags.size());
    std::vector<ROCPoint> curve;
    // Points follow the order of the thresholds as given, repeats included, so point k belongs to
    // threshold k.
    for (double t : thresholds) {
        long positives = 0, negatives = 0, truePositives = 0, falsePositives = 0;
        for (std::size_t k = 0; k < count; ++k) {
            // The comparison is strict, and false when either side is NaN. A NaN score is thus
            // never accepted, yet its match still counts in the totals below.
            const bool accepted = matches[k].score < t;
            positives += flags[k];
            negatives += !flags[k];
            truePositives += flags[k] && accepted;
            falsePositives += !flags[k] && accepted;
        }
        ROCPoint point;
        // Dividing as doubles makes 0 / 0 a NaN when there are no positives; in whole numbers it
        // would be undefined.
        point.trueRate = static_cast<double>(truePositives) / static_cast<double>(positives);
        point.falseRate = static_cast<double>(falsePositives) / static_cast<double>(negatives);
        curve.push_back(point);
    }
    return curve;
}

// Comparing with == would reject two equal NaN rates and let 0.0 pass for -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

FeatureMatchList scored(const std::vector<double>& scores) {
    FeatureMatchList matches(scores.size());
    for (std::size_t k = 0; k < scores.size(); ++k) matches[k].score = scores[k];
    return matches;
}

}  // namespace

TEST(RocSweep, SortedCountsGiveEveryMatchCounts) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A fixed seed, and an engine whose sequence the standard defines, give the same data on every
    // run and platform.
    std::mt19937 random(3);
    std::vector<double> many;
    std::vector<bool> manyFlags;
    for (int k = 0; k < 500; ++k) {
        // Multiples of 1/8 from 0 to 4.875 are exact in binary, so ties are true ties. 500 draws
        // from 40 values repeat each about twelve times.
        many.push_back(static_cast<double>(random() % 40) / 8.0);  // many ties, many on thresholds
        manyFlags.push_back(random() % 3 != 0);
    }
    struct Case {
        const char* what;
        std::vector<double> scores;
        std::vector<bool> flags;
        std::vector<double> thresholds;
    };
    // With all flags alike one rate is 0 / 0 at every threshold. NaN scores have no place in a
    // sorted order, so a search must keep them apart. With signed zeros, threshold 0.0 accepts
    // only -inf, one of three wrong matches: false rate 1/3, true rate 0. Threshold inf accepts
    // all but the score inf, giving 1 and 1/2.
    const Case cases[] = {
        {"no matches", {}, {}, rocThresholds(1.0)},
        {"all correct", {0.1, 0.2, 0.3}, {true, true, true}, rocThresholds(0.3)},
        {"all wrong", {0.1, 0.2, 0.3}, {false, false, false}, rocThresholds(0.3)},
        {"ties on the thresholds", many, manyFlags, rocThresholds(5.0)},
        {"thresholds out of order", many, manyFlags, {3.0, 0.5, 5.0, 0.5, -1.0}},
        {"scores not numbers", {nan, 0.5, nan, 0.2, 1.0}, {true, true, false, false, true}, rocThresholds(1.0)},
        {"thresholds not numbers", {0.1, 0.5}, {true, false}, {nan, 0.3, nan}},
        {"signed zeros and infinities", {-0.0, 0.0, inf, -inf, 0.0}, {true, false, true, false, false},
         {-0.0, 0.0, inf, -inf, 1e-300}},
        {"more flags than matches", {0.1, 0.9}, {true, false, true, true}, rocThresholds(1.0)},
        {"more matches than flags", {0.1, 0.9, 0.0, 0.0}, {false, true}, rocThresholds(1.0)},
    };
    for (const Case& c : cases) {
        const FeatureMatchList matches = scored(c.scores);
        const std::vector<ROCPoint> curve = buildRocCurve(matches, c.flags, c.thresholds);
        const std::vector<ROCPoint> expected = everyMatchCurve(matches, c.flags, c.thresholds);
        // Fatal, because the loop below indexes both curves by the size of the first.
        ASSERT_EQ(curve.size(), expected.size()) << c.what;
        for (std::size_t k = 0; k < curve.size(); ++k) {
            EXPECT_TRUE(sameBits(curve[k].trueRate, expected[k].trueRate)) << c.what << " point " << k;
            EXPECT_TRUE(sameBits(curve[k].falseRate, expected[k].falseRate)) << c.what << " point " << k;
        }
    }
}
