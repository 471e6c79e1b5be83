// Match evaluation: projection, correctness at the pixel tolerance, mean error, the threshold
// sweep, the ROC curve and its area; and the homography file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engine/evaluate/matchRoc.h"
#include "engine/features/homography.h"
#include "testUtil.h"

using namespace features;

namespace {

// Values go into H.h in the order given, so a braced list reads as the matrix row by row. The
// index is not checked, so a list may hold at most nine values; a shorter one leaves the remaining
// entries as the default constructor set them.
Homography makeHomography(std::initializer_list<double> values) {
    Homography H;
    int i = 0;
    for (double v : values) H.h[i++] = v;
    return H;
}

// The shift sits at the end of the first two rows, entries 2 and 5, and the last row keeps w at 1.
Homography translation(double tx, double ty) { return makeHomography({1, 0, tx, 0, 1, ty, 0, 0, 1}); }

FeatureList featuresAt(std::initializer_list<std::pair<int, int>> positions) {
    FeatureList list;
    for (auto [x, y] : positions) {
        Feature f;
        // The id is the size before the push plus one, so ids run 1, 2, 3 in list order. The tests
        // below rely on this when they name a feature by its position, and when they use 0 or size
        // + 1 as an id that no feature has.
        f.id = static_cast<int>(list.size()) + 1;
        f.x = x;
        f.y = y;
        list.push_back(f);
    }
    return list;
}

FeatureMatch match(int id1, int id2, double score) {
    FeatureMatch m;
    m.id1 = id1;
    m.id2 = id2;
    m.score = score;
    return m;
}

}  // namespace

TEST(ProjectPoint, MapsThroughTheMatrixAndDividesByW) {
    struct Case {
        const char* name;
        Homography H;
        double x, y, xExpected, yExpected;
    };
    // In the perspective case w = 0.5 * 2 + 0.25 * 4 + 1 = 3, and the numerators are 13 and 34.
    const Case cases[] = {
        {"identity", Homography(), 3, 4, 3, 4},
        {"translation", translation(10, -2), 3, 4, 13, 2},
        {"w of 2 halves", makeHomography({1, 0, 0, 0, 1, 0, 0, 0, 2}), 3, 4, 1.5, 2},
        {"perspective row", makeHomography({1, 2, 3, 4, 5, 6, 0.5, 0.25, 1}), 2, 4, (2.0 + 8.0 + 3.0) / 3.0,
         (8.0 + 20.0 + 6.0) / 3.0},
    };
    for (const Case& c : cases) {
        double xNew, yNew;
        projectPoint(c.x, c.y, c.H, xNew, yNew);
        // Exact comparison works because every numerator and w here is exact in double, which
        // leaves the final division as the only rounding. Multiplying by 1 / w instead could
        // change the last bit.
        EXPECT_EQ(xNew, c.xExpected) << c.name;
        EXPECT_EQ(yNew, c.yExpected) << c.name;
    }
}

TEST(ProjectPoint, ZeroWGivesInfinityOrNotANumber) {
    // w = 1 - x vanishes at x = 1.
    Homography H = makeHomography({1, 0, 0, 0, 1, 0, -1, 0, 1});
    double xNew, yNew;
    // The numerators are 1 for x and 0 for y, both over w = 0, so one call covers both results.
    // The isinf check accepts either sign.
    projectPoint(1, 0, H, xNew, yNew);
    EXPECT_TRUE(std::isinf(xNew));
    EXPECT_TRUE(std::isnan(yNew));  // 0 / 0
}

TEST(MarkCorrectMatches, FlagsByDistanceAndTracksLargestScore) {
    // Under a shift of (10, 0) the first list's feature k lands on (10, 0); the second list's
    // features sit 0, 5 (a 3-4-5 triangle), sqrt(26) and 50 pixels from there.
    FeatureList first = featuresAt({{0, 0}});
    FeatureList second = featuresAt({{10, 0}, {13, 4}, {11, 5}, {60, 0}});
    struct Case {
        const char* name;
        FeatureMatch m;
        bool correct;
    };
    // The tolerance is inclusive: a distance of exactly 5.0 is correct, while sqrt(26), about 5.1,
    // is not. An id that names no feature gives an incorrect match, not a skipped one.
    const Case cases[] = {
        {"same place", match(1, 1, 0.1), true},          {"exactly 5.0 away", match(1, 2, 0.2), true},
        {"just over 5.0 away", match(1, 3, 0.3), false}, {"far away", match(1, 4, 0.4), false},
        {"id1 zero", match(0, 1, 0.5), false},           {"id2 zero (empty second list)", match(1, 0, 0.5), false},
        {"negative id", match(-3, 1, 0.5), false},       {"id1 beyond the end", match(2, 1, 0.5), false},
        {"id2 beyond the end", match(1, 5, 0.5), false},
    };
    for (const Case& c : cases) {
        // Flags and largest start afresh for each case because markCorrectMatches appends to the
        // one and only raises the other.
        std::vector<bool> flags;
        double largest = 0.0;
        markCorrectMatches(first, second, {c.m}, translation(10, 0), flags, 5.0, largest);
        // An assert, not an expect, since the next line reads flags[0].
        ASSERT_EQ(flags.size(), 1u) << c.name;
        EXPECT_EQ(flags[0], c.correct) << c.name;
        // This holds for the cases with unknown ids too: their score of 0.5 still counts towards
        // the largest, so the threshold sweep covers every match.
        EXPECT_EQ(largest, c.m.score) << c.name;
    }
}

TEST(MarkCorrectMatches, ZeroWIsIncorrect) {
    FeatureList first = featuresAt({{1, 0}});
    FeatureList second = featuresAt({{1, 0}});
    std::vector<bool> flags;
    double largest = 0.0;
    // The point (1, 0) projects to an infinite x and a NaN y, so its distance is NaN and every
    // ordered comparison with it is false. A check that rejected only distances above the
    // tolerance would wrongly accept this match.
    markCorrectMatches(first, second, {match(1, 1, 0.0)}, makeHomography({1, 0, 0, 0, 1, 0, -1, 0, 1}), flags, 5.0,
                       largest);
    EXPECT_EQ(flags, std::vector<bool>{false});
}

TEST(MarkCorrectMatches, AppendsFlagsAndOnlyRaisesLargestScore) {
    FeatureList list = featuresAt({{0, 0}, {50, 50}});
    std::vector<bool> flags = {false, true};
    double largest = 0.7;
    // Under the identity, feature 1 lands on itself and feature 2 is about 70.7 pixels from
    // feature 1, which gives true, then false, after the two flags already there. Both scores are
    // below 0.7, so the largest stays.
    markCorrectMatches(list, list, {match(1, 1, 0.5), match(2, 1, 0.6)}, Homography(), flags, 5.0, largest);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(largest, 0.7);
}

TEST(MeanMatchError, SumsDistancesInOrderOverCount) {
    FeatureList first = featuresAt({{0, 0}, {0, 0}, {0, 0}});
    FeatureList second = featuresAt({{3, 4}, {0, 0}, {6, 8}});
    // The distances are 5, 0 and 10, so the mean is 15 / 3 = 5. All scores are 0, so the result
    // can only come from the positions.
    EXPECT_EQ(meanMatchError(first, second, {match(1, 1, 0), match(2, 2, 0), match(3, 3, 0)}, Homography()), 5.0);
    EXPECT_EQ(meanMatchError(first, second, {match(1, 2, 0)}, Homography()), 0.0);
}

TEST(MeanMatchError, EmptyOrUnknownIdGivesNotANumber) {
    FeatureList list = featuresAt({{0, 0}});
    // With no matches the mean is 0 / 0. An unknown id, as in the next check, also makes the whole
    // mean NaN and is not left out of the count.
    EXPECT_TRUE(std::isnan(meanMatchError(list, list, {}, Homography())));
    EXPECT_TRUE(std::isnan(meanMatchError(list, FeatureList(), {match(1, 0, 0)}, Homography())));
}

TEST(RocThresholds, HundredAndTwoStepsOfAHundredthDividedFirst) {
    for (double largest : {0.0, 1.0, 0.3, 0.7, 123.456}) {
        std::vector<double> t = rocThresholds(largest);
        ASSERT_EQ(t.size(), 102u);
        // The last index, 101, gives 1.01 times the largest score. That extra step is needed
        // because acceptance is strict: a positive largest score is accepted only by a threshold
        // above it.
        for (int i = 0; i < 102; ++i) EXPECT_EQ(t[i], (largest / 100) * static_cast<double>(i)) << i;
        EXPECT_EQ(t[0], 0.0);
    }
    // Division first differs in the last bit from multiplying first for this value.
    EXPECT_NE((0.3 / 100) * 3.0, 0.3 * 3.0 / 100);
    EXPECT_EQ(rocThresholds(0.3)[3], (0.3 / 100) * 3.0);
}

TEST(BuildRocCurve, CountsStrictlyBelowEachThreshold) {
    // Correct: 0.1, 0.3; incorrect: 0.2, 0.4, 0.5.
    FeatureMatchList matches = {match(1, 1, 0.1), match(2, 2, 0.2), match(3, 3, 0.3), match(4, 4, 0.4),
                                match(5, 5, 0.5)};
    std::vector<bool> flags = {true, false, true, false, false};
    struct Case {
        double threshold, trueRate, falseRate;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},  {0.1, 0.0, 0.0},  // equal score not accepted
        {0.15, 0.5, 0.0}, {0.3, 0.5, 1.0 / 3.0}, {0.35, 1.0, 1.0 / 3.0}, {0.5, 1.0, 2.0 / 3.0}, {0.51, 1.0, 1.0},
    };
    std::vector<double> thresholds;
    // Thresholds are taken from the cases in order, so curve[i] can be checked against cases[i].
    for (const Case& c : cases) thresholds.push_back(c.threshold);
    std::vector<ROCPoint> curve = buildRocCurve(matches, flags, thresholds);
    ASSERT_EQ(curve.size(), thresholds.size());
    for (size_t i = 0; i < curve.size(); ++i) {
        // Each rate is divided by its own class: two correct and three incorrect matches. At 0.3
        // the scores 0.1 and 0.2 are accepted, giving 1/2 and 1/3.
        EXPECT_EQ(curve[i].trueRate, cases[i].trueRate) << cases[i].threshold;
        EXPECT_EQ(curve[i].falseRate, cases[i].falseRate) << cases[i].threshold;
    }
}

TEST(BuildRocCurve, EdgeCases) {
    FeatureMatchList matches = {match(1, 1, 0.2), match(2, 2, 0.4)};
    // Sweep over the largest score: first point (0, 0), last (1, 1).
    std::vector<ROCPoint> curve = buildRocCurve(matches, {true, false}, rocThresholds(0.4));
    ASSERT_EQ(curve.size(), 102u);
    EXPECT_EQ(curve.front().trueRate, 0.0);
    EXPECT_EQ(curve.front().falseRate, 0.0);
    // The last threshold is about 0.404, just above the largest score of 0.4, so both matches are
    // accepted.
    EXPECT_EQ(curve.back().trueRate, 1.0);
    EXPECT_EQ(curve.back().falseRate, 1.0);
    // All scores zero: every threshold is 0 and nothing is accepted.
    FeatureMatchList zeros = {match(1, 1, 0), match(2, 2, 0)};
    for (const ROCPoint& p : buildRocCurve(zeros, {true, false}, rocThresholds(0.0))) {
        // There is one match of each kind, so both rates are 0 / 1 and come out as 0, not NaN.
        EXPECT_EQ(p.trueRate, 0.0);
        EXPECT_EQ(p.falseRate, 0.0);
    }
    // No incorrect matches: the false rate is 0 / 0.
    ROCPoint allCorrect = buildRocCurve(matches, {true, true}, {1.0})[0];
    EXPECT_EQ(allCorrect.trueRate, 1.0);
    EXPECT_TRUE(std::isnan(allCorrect.falseRate));
    // Only as many flags as matches are read; extra flags are ignored.
    ROCPoint extra = buildRocCurve(matches, {true, false, false, false}, {1.0})[0];
    // Only one of the two flags read is false, so the rate is 1 / 1. Counting the extra flags
    // would give 1 / 3.
    EXPECT_EQ(extra.falseRate, 1.0);
    EXPECT_TRUE(buildRocCurve(matches, {true, false}, {}).empty());
}

TEST(AreaUnderCurve, TrapezoidsInCurveOrder) {
    // Pairs are written false rate first, as the (x, y) of a plotted curve.
    auto curveOf = [](std::initializer_list<std::pair<double, double>> falseTrue) {
        std::vector<ROCPoint> curve;
        for (auto [f, t] : falseTrue) {
            ROCPoint p;
            p.falseRate = f;
            p.trueRate = t;
            curve.push_back(p);
        }
        return curve;
    };
    struct Case {
        const char* name;
        std::vector<ROCPoint> curve;
        double area;
    };
    // In the worked example the first trapezoid is 0.5 * (0 + 1) / 2 = 0.25 and the second 0.5 *
    // (1 + 1) / 2 = 0.5. Widths keep their sign, so walking the same points backwards gives -0.75.
    // Fewer than two points enclose no area.
    const Case cases[] = {
        {"worked example", curveOf({{0, 0}, {0.5, 1}, {1, 1}}), 0.75},
        {"reversed order counts negative", curveOf({{1, 1}, {0.5, 1}, {0, 0}}), -0.75},
        {"diagonal", curveOf({{0, 0}, {1, 1}}), 0.5},
        {"one point", curveOf({{0.3, 0.7}}), 0.0},
        {"empty", curveOf({}), 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(areaUnderCurve(c.curve), c.area) << c.name;
}

TEST(HomographyFile, ReadsNineNumbersRowByRow) {
    const double expected[9] = {1.5, 0, -2, 0.25, 1, 3e2, 1e-5, 0, 1};
    struct Case {
        const char* name;
        const char* text;
        bool read;
    };
    const Case cases[] = {
        {"one line", "1.5 0 -2 0.25 1 3e2 1e-5 0 1\n", true},
        {"three lines", "1.5 0 -2\n0.25 1 3e2\n1e-5 0 1\n", true},
        {"tabs and text after", "\t1.5\t0 -2 0.25\n\n1 3e2 1e-5 0 1 trailing words", true},
        {"eight numbers", "1.5 0 -2 0.25 1 3e2 1e-5 0\n", false},
        {"text among numbers", "1.5 0 -2 x 1 3e2 1e-5 0 1\n", false},
        {"empty", "", false},
    };
    testutil::TempDir dir;
    const std::string path = dir.file("H");
    for (const Case& c : cases) {
        testutil::writeFile(path, c.text);
        // H starts as a matrix unlike both the expected one and the identity, so the loop below
        // can tell whether a failed read left it alone. With eight numbers, a reader that stored
        // values as it went would already have changed the first entries.
        Homography H = translation(7, 7);
        std::string problem;
        ASSERT_EQ(readHomographyFile(path, H, problem), c.read) << c.name;
        // A successful read leaves the message empty.
        EXPECT_EQ(problem, c.read ? "" : "couldn't read nine numbers from homography file " + path) << c.name;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(H.h[i], c.read ? expected[i] : translation(7, 7).h[i]) << c.name << " entry " << i;
    }
}

TEST(HomographyFile, MissingFileCannotBeOpenedAndAFolderHoldsNoNumbers) {
    testutil::TempDir dir;
    Homography H;
    std::string problem;
    EXPECT_FALSE(readHomographyFile(dir.file("absent"), H, problem));
    EXPECT_EQ(problem, "couldn't open homography file " + dir.file("absent"));
    // A folder gets past the opening step and fails at reading, hence the other message. The
    // string still holds the first failure's text, so this also shows that it is replaced, not
    // appended to.
    EXPECT_FALSE(readHomographyFile(dir.path(), H, problem));
    EXPECT_EQ(problem, "couldn't read nine numbers from homography file " + dir.path());
}
