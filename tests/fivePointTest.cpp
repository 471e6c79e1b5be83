// The five-point solver on exact correspondences: every root an essential matrix through the five
// points, the true one among them, and degenerate samples refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/geometry/cameraMatrix.h"
#include "engine/geometry/fivePoint.h"
#include "tests/twoViewScene.h"

using namespace features;

namespace {

// E = [t]×·R, scaled to unit norm.
Essential trueEssential(const RelativePose& truth) {
    // Row-major cross-product matrix of the translation: tx times a vector v gives t × v. The loop
    // below multiplies it by R, also read row by row, so e[3 * i + j] is row i, column j.
    const double* t = truth.t;
    const double tx[9] = {0.0, -t[2], t[1], t[2], 0.0, -t[0], -t[1], t[0], 0.0};
    Essential E;
    double norm = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += tx[3 * i + k] * truth.R[3 * k + j];
            E.e[3 * i + j] = v;
            norm += v * v;
        }
    // The loop above summed squares, so the root is taken here. The scale matters: the tolerances
    // in the tests are absolute, and distanceUpToSign compares entries directly. The translation
    // must not be zero, or this divides zero by zero.
    for (double& v : E.e) v /= std::sqrt(norm);
    return E;
}

// The largest entry of 2·E·Eᵀ·E − trace(E·Eᵀ)·E and det(E): 0 for an essential matrix.
double essentialDefect(const Essential& E) {
    const double* e = E.e;
    double eet[9] = {}, defect = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) eet[3 * i + j] += e[3 * i + k] * e[3 * j + k];
    // The diagonal of the row-major 3 x 3 product sits at indices 0, 4 and 8.
    const double trace = eet[0] + eet[4] + eet[8];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = -trace * e[3 * i + j];
            for (int k = 0; k < 3; ++k) v += 2.0 * eet[3 * i + k] * e[3 * k + j];
            defect = std::fmax(defect, std::fabs(v));
        }
    const double det =
        e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
    return std::fmax(defect, std::fabs(det));
}

// The algebraic residual |x2ᵀ·E·x1|, with both points extended by a third coordinate of 1. It
// grows with the scale of E and is no distance in the image, so a bound on it means something only
// for matrices of a known scale.
double epipolarResidual(const Essential& E, const PointMatch& m) {
    const double* e = E.e;
    const double a[3] = {e[0] * m.firstX + e[1] * m.firstY + e[2], e[3] * m.firstX + e[4] * m.firstY + e[5],
                         e[6] * m.firstX + e[7] * m.firstY + e[8]};
    return std::fabs(m.secondX * a[0] + m.secondY * a[1] + a[2]);
}

// The difference to the truth up to sign.
double distanceUpToSign(const Essential& a, const Essential& b) {
    // The epipolar equation holds for E and -E alike, so either sign is a right answer. If b is
    // exactly -a, minus stays 0 while plus becomes twice the largest entry, and the smaller of the
    // two, 0, is returned.
    double plus = 0.0, minus = 0.0;
    for (int k = 0; k < 9; ++k) {
        plus = std::fmax(plus, std::fabs(a.e[k] - b.e[k]));
        minus = std::fmax(minus, std::fabs(a.e[k] + b.e[k]));
    }
    return std::fmin(plus, minus);
}

// Each shape runs with 40 seeds. Two properties must hold for each returned root, while closeness
// to the truth is asked of the best one only, since five points can admit several matrices.
TEST(FivePoint, EveryRootIsAnEssentialMatrixThroughThePointsAndOneIsTheTruth) {
    struct Case {
        const char* what;
        double turnDegrees;
        bool planar;
    };
    const Case cases[] = {{"general", 15.0, false},
                          {"wide turn", 35.0, false},
                          {"small turn", 1.0, false},
                          {"no turn", 0.0, false},
                          {"plane", 20.0, true}};
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            testutil::SceneShape shape;
            shape.matches = 5;
            shape.turnDegrees = c.turnDegrees;
            shape.planar = c.planar;
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            const testutil::TwoViewScene scene = testutil::makeTwoViewScene(seed, shape);
            // The solver gets a bare pointer with no count, so the sample size has to be settled
            // before the call.
            ASSERT_EQ(scene.pixels.size(), 5u);
            const std::vector<PointMatch> points = normalisedMatches(scene.pixels, scene.K0, scene.K1);
            Essential roots[kMostEssentials];
            const int count = fivePointEssentials(points.data(), roots);
            // Both bounds are asserted before count is used to index roots. Exact data has the
            // true matrix as a solution, so zero roots would be a failure here.
            ASSERT_GE(count, 1);
            ASSERT_LE(count, kMostEssentials);
            double closest = std::numeric_limits<double>::infinity();
            for (int r = 0; r < count; ++r) {
                EXPECT_LT(essentialDefect(roots[r]), 1e-9) << "root " << r;
                for (const PointMatch& m : points) EXPECT_LT(epipolarResidual(roots[r], m), 1e-9) << "root " << r;
                closest = std::fmin(closest, distanceUpToSign(roots[r], trueEssential(scene.truth)));
            }
            // Starts at infinity and shrinks with each root. The bound is ten times looser than
            // the one on the defect and the residual.
            EXPECT_LT(closest, 1e-8);
        }
    }
}

TEST(FivePoint, DegenerateSamplesGiveNoMatrix) {
    testutil::SceneShape shape;
    shape.matches = 5;
    const testutil::TwoViewScene scene = testutil::makeTwoViewScene(7, shape);
    const std::vector<PointMatch> good = normalisedMatches(scene.pixels, scene.K0, scene.K1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<PointMatch> points;
    };
    std::vector<Case> cases = {
        {"one match twice", good}, {"one match five times", {}}, {"not a number", good}, {"infinite", good}};
    // Five entries remain but only four distinct matches, one too few to determine the matrix.
    cases[0].points[4] = cases[0].points[1];
    cases[1].points.assign(5, good[0]);
    // The two non-finite cases spoil one coordinate each, in different images and at different
    // places in the sample: secondX of match 3 and firstY of match 0.
    cases[2].points[3].secondX = nan;
    cases[3].points[0].firstY = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        Essential roots[kMostEssentials];
        EXPECT_EQ(fivePointEssentials(c.points.data(), roots), 0) << c.what;
    }
}

}  // namespace
