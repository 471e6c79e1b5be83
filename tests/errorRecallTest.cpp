// The recall-curve area and mean accuracy against sums worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/evaluate/errorRecall.h"

using namespace features;

namespace {

TEST(ErrorRecall, AreaByTheTrapezoidRuleFlatToTheThreshold) {
    struct Case {
        std::vector<double> errors;
        double threshold;
        double area;
    };
    const Case cases[] = {
        // (0,0)-(1,1/4)-(2,2/4): 1/8 + 3/8, then 2/4 flat over [2, 5]: 1.5; (0.5 + 1.5) / 5.
        {{2, INFINITY, 1, 7}, 5, 0.4},
        // Order does not matter; an error at the threshold adds nothing beyond it.
        {{7, 1, INFINITY, 2}, 5, 0.4},
        {{1, 2, 5, 7}, 5, 0.4},
        // Every error zero: recall 1 from the start.
        {{0, 0}, 3, 1.0},
        // Failures only, nan among them.
        {{INFINITY, NAN}, 10, 0.0},
        // One pair within: (0,0)-(0.5,1) gives 0.25, then 1 flat over [0.5, 1].
        {{0.5}, 1, 0.75},
        {{}, 5, 0.0},
        {{1}, 0, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(errorRecallArea(c.errors, c.threshold), c.area) << c.threshold;
}

TEST(ErrorRecall, MeanAccuracyOverWholeThresholds) {
    // Within 1: 1 of 4; within 2 and 3: 2 of 4 (2.0 counts at 2); within 4 … 10: 3 of 4.
    const std::vector<double> errors = {0.5, 2.0, 3.5, INFINITY};
    EXPECT_DOUBLE_EQ(meanAccuracyUpTo(errors, 10), (0.25 + 0.5 + 0.5 + 7 * 0.75) / 10);
    EXPECT_DOUBLE_EQ(meanAccuracyUpTo(errors, 1), 0.25);
    EXPECT_EQ(meanAccuracyUpTo({}, 10), 0.0);
}

}  // namespace
