// Relative pose estimation: RANSAC recovering R and t through noise and wrong matches, the cases
// without a pose, the same bytes on every thread and repeat, and the per-pair pose measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/geometry/cameraMatrix.h"
#include "engine/geometry/essentialEstimation.h"
#include "engine/geometry/poseAccuracy.h"
#include "engine/geometry/sampleConsensus.h"
#include "tests/twoViewScene.h"

using namespace features;
using testutil::makeTwoViewScene;
using testutil::SceneShape;
using testutil::TwoViewScene;

namespace {

// The matches are normalised by the camera matrices, so a threshold in pixels has to be divided by
// the focal length as well: 1 pixel at a mean focal length of 500 becomes 0.002.
PoseSettings settingsFor(const TwoViewScene& scene, double pixels, std::uint64_t seed) {
    PoseSettings settings;
    settings.threshold = pixels / meanFocalLength(scene.K0, scene.K1);
    settings.seed = seed;
    return settings;
}

TEST(PoseEstimation, RansacRecoversThePoseThroughNoiseAndWrongMatches) {
    struct Case {
        const char* what;
        SceneShape shape;
        double pixels;   // threshold
        double degrees;  // largest pose error allowed
    };
    // The allowed error grows with the share of wrong matches, and is also wide for the small
    // turn, where the pose is less firmly fixed by the matches.
    const Case cases[] = {
        {"exact", {300, 0.0, 0.0, 15.0, false}, 0.5, 1e-4},  // acos resolves no finer near 0
        {"noise and 40 % wrong", {2000, 0.4, 0.5, 15.0, false}, 1.0, 2.0},
        {"noise and 70 % wrong", {1000, 0.7, 0.3, 20.0, false}, 1.0, 3.0},
        {"a small turn", {500, 0.3, 0.3, 2.0, false}, 1.0, 3.0},
    };
    for (const Case& c : cases) {
        // The seed drives both the scene and the sampling, so each case is tried on eight
        // different scenes, not on one scene drawn eight ways.
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            const TwoViewScene scene = makeTwoViewScene(seed, c.shape);
            const std::vector<PointMatch> points = normalisedMatches(scene.pixels, scene.K0, scene.K1);
            PoseSettings settings = settingsFor(scene, c.pixels, seed);
            settings.iterations = 10000;
            const PoseEstimate estimate = estimatePose(points, settings);
            ASSERT_TRUE(estimate.found);
            const PoseAccuracy accuracy = poseAccuracy(estimate, scene.truth, points);
            EXPECT_LT(accuracy.poseError, c.degrees);
            // Nearly every inlier is a right match, and nearly every right match an inlier.
            int right = 0, rightInliers = 0, inliers = 0;
            for (std::size_t k = 0; k < points.size(); ++k) {
                right += !scene.wrong[k];
                inliers += estimate.inlierMask[k];
                rightInliers += estimate.inlierMask[k] && !scene.wrong[k];
            }
            // The count and the mask are filled separately in the result and must agree.
            EXPECT_EQ(inliers, estimate.inliers);
            EXPECT_EQ(accuracy.inliers, estimate.inliers);
            // With 300 right matches, at least 240 must be inliers, and at most a tenth of all
            // inliers may be wrong. Neither can be asked to be perfect: noise pushes some right
            // matches over the threshold, and a wrong one can lie near its epipolar line by
            // chance.
            EXPECT_GE(rightInliers, 0.8 * right);
            EXPECT_GE(rightInliers, 0.9 * inliers);
            EXPECT_LE(estimate.inFront, estimate.inliers);
            EXPECT_GE(estimate.inFront, 0.9 * estimate.inliers);
            const double length = std::sqrt(estimate.t[0] * estimate.t[0] + estimate.t[1] * estimate.t[1] +
                                            estimate.t[2] * estimate.t[2]);
            // Two views fix the translation only up to its scale, so it is returned as a direction
            // of length 1.
            EXPECT_NEAR(length, 1.0, 1e-12);
        }
    }
}

TEST(PoseEstimation, TooFewMatchesOrNoModelIsAFailure) {
    const TwoViewScene scene = makeTwoViewScene(3, SceneShape{});
    const std::vector<PointMatch> points = normalisedMatches(scene.pixels, scene.K0, scene.K1);
    const PoseSettings settings = settingsFor(scene, 0.5, 1);
    struct Case {
        const char* what;
        std::vector<PointMatch> matches;
    };
    // An essential matrix has five degrees of freedom and a match gives one equation. Four matches
    // are too few, and fifty copies of one match still give a single equation, although their
    // number is enough.
    const Case cases[] = {{"none", {}},
                          {"four", std::vector<PointMatch>(points.begin(), points.begin() + 4)},
                          {"one match repeated", std::vector<PointMatch>(50, points[0])}};
    for (const Case& c : cases) {
        const PoseEstimate estimate = estimatePose(c.matches, settings);
        EXPECT_FALSE(estimate.found) << c.what;
        // The mask has one entry per match on failure too, so callers may index it without asking
        // whether a pose was found.
        EXPECT_EQ(estimate.inlierMask.size(), c.matches.size()) << c.what;
        const PoseAccuracy accuracy = poseAccuracy(estimate, scene.truth, c.matches);
        // An infinite error keeps a failed pair above any finite error threshold.
        EXPECT_EQ(accuracy.poseError, std::numeric_limits<double>::infinity()) << c.what;
        EXPECT_EQ(accuracy.inliers, 0) << c.what;
    }
}

// memcmp is stricter than == for doubles: it tells 0.0 from -0.0, and takes equal NaN bytes as
// equal. The fields are compared one by one because the struct holds a vector, whose own bytes are
// not its contents.
bool sameBytes(const PoseEstimate& a, const PoseEstimate& b) {
    return a.found == b.found && std::memcmp(a.E.e, b.E.e, sizeof a.E.e) == 0 &&
           std::memcmp(a.R, b.R, sizeof a.R) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0 && a.inliers == b.inliers &&
           a.inFront == b.inFront && a.inlierMask == b.inlierMask;
}

TEST(PoseEstimation, SameBytesOnEveryThreadAndRepeat) {
    std::vector<std::vector<PointMatch>> pairs;
    std::vector<PoseSettings> settings;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        // The last shape setting is switched on for seeds 3, 6, 9 and 12, so both kinds of scene
        // are compared.
        const TwoViewScene scene = makeTwoViewScene(seed, SceneShape{800, 0.4, 0.5, 15.0, seed % 3 == 0});
        pairs.push_back(normalisedMatches(scene.pixels, scene.K0, scene.K1));
        // The seed comes from the pair's names, not from its place in the list or its thread,
        // which is what lets the results be repeated.
        settings.push_back(settingsFor(scene, 0.5, pairSeed("scene" + std::to_string(seed), "other")));
    }
    std::vector<PoseEstimate> alone;
    // Results computed one after another on this thread are the reference for the threaded runs.
    for (std::size_t p = 0; p < pairs.size(); ++p) alone.push_back(estimatePose(pairs[p], settings[p]));
    for (int threads : {2, 5}) {
        // Sized before the threads start, so they write to elements that exist and nothing is
        // moved under them.
        std::vector<PoseEstimate> together(pairs.size());
        std::vector<std::thread> running;
        for (int w = 0; w < threads; ++w)
            running.emplace_back([&, w] {
                // Worker w takes pairs w, w + threads and so on: of 12 pairs on 5 threads, worker
                // 1 takes 1, 6 and 11. No two workers write the same element, so no lock is
                // needed.
                for (std::size_t p = static_cast<std::size_t>(w); p < pairs.size();
                     p += static_cast<std::size_t>(threads))
                    together[p] = estimatePose(pairs[p], settings[p]);
            });
        // All workers must be done before their results are read.
        for (std::thread& t : running) t.join();
        for (std::size_t p = 0; p < pairs.size(); ++p)
            EXPECT_TRUE(sameBytes(alone[p], together[p])) << threads << " threads, pair " << p;
    }
    // Another seed draws other samples; the pair's names seed it in either order differently.
    EXPECT_NE(pairSeed("a", "b"), pairSeed("b", "a"));
    EXPECT_EQ(pairSeed("a", "b"), textSeed("a b"));
}

TEST(PoseAccuracy, ErrorsOfKnownEstimates) {
    RelativePose truth;
    const double turn = 10.0 * 3.141592653589793 / 180.0;
    const double Rz[9] = {std::cos(turn), -std::sin(turn), 0.0, std::sin(turn), std::cos(turn), 0.0, 0.0, 0.0, 1.0};
    truth.t[0] = 2.0;  // not of length 1: only the direction counts
    struct Case {
        const char* what;
        double R[9];
        double t[3];
        double rotation, translation;
    };
    // The sign of t is not counted, so the angle between directions folds at 90 degrees: 150
    // degrees gives 180 - 150 = 30, and the opposite direction gives 0. The largest translation
    // error is therefore 90.
    const Case cases[] = {
        {"the truth", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0}, 0.0, 0.0},
        {"t the other way", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0}, 0.0, 0.0},
        {"turned 10 degrees", {Rz[0], Rz[1], Rz[2], Rz[3], Rz[4], Rz[5], Rz[6], Rz[7], Rz[8]}, {1, 0, 0}, 10.0, 0.0},
        {"t across", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1}, 0.0, 90.0},
        {"t at 30 degrees", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.8660254037844387, 0.5, 0}, 0.0, 30.0},
        {"t at 150 degrees", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-0.8660254037844387, 0.5, 0}, 0.0, 30.0},
    };
    for (const Case& c : cases) {
        PoseEstimate estimate;
        estimate.found = true;
        estimate.inliers = 17;
        std::memcpy(estimate.R, c.R, sizeof c.R);
        std::memcpy(estimate.t, c.t, sizeof c.t);
        const PoseAccuracy accuracy = poseAccuracy(estimate, truth, {});
        EXPECT_NEAR(accuracy.rotationError, c.rotation, 1e-9) << c.what;
        EXPECT_NEAR(accuracy.translationError, c.translation, 1e-9) << c.what;
        // The pose error is the larger of the two angles, compared exactly because it must be one
        // of them and not computed anew.
        EXPECT_EQ(accuracy.poseError, std::fmax(accuracy.rotationError, accuracy.translationError)) << c.what;
        EXPECT_EQ(accuracy.inliers, 17) << c.what;
        // The share of no matches at all is undefined and is given as NaN, not as 0.
        EXPECT_TRUE(std::isnan(accuracy.epipolarPrecision[0])) << c.what << ": no matches";
    }
}

TEST(PoseAccuracy, EpipolarPrecisionCountsMatchesWithinEachThreshold) {
    const TwoViewScene scene = makeTwoViewScene(5, SceneShape{400, 0.25, 0.0, 15.0, false});
    const std::vector<PointMatch> points = normalisedMatches(scene.pixels, scene.K0, scene.K1);
    int right = 0;
    for (unsigned char w : scene.wrong) right += !w;
    // The estimate is left empty on purpose: this precision measures the matches against the true
    // pose and needs no estimated one.
    const PoseAccuracy accuracy = poseAccuracy(PoseEstimate{}, scene.truth, points);
    // Exact right matches lie on their epipolar lines; a random wrong one is almost never within 1e-4.
    for (int k = 0; k < kEpipolarThresholds; ++k) {
        EXPECT_GE(accuracy.epipolarPrecision[k], static_cast<double>(right) / points.size()) << k;
        // With 300 right matches of 400, the share must lie between 0.75 and 0.77, leaving room
        // for 8 wrong matches that fall near their lines by chance.
        EXPECT_LE(accuracy.epipolarPrecision[k], (right + 0.02 * points.size()) / points.size()) << k;
    }
    // A match within one threshold is within every larger one, so the shares can't fall as the
    // thresholds grow.
    EXPECT_LE(accuracy.epipolarPrecision[0], accuracy.epipolarPrecision[1]);
    EXPECT_LE(accuracy.epipolarPrecision[1], accuracy.epipolarPrecision[2]);
    // The distance of a point moved along one image's y axis, by hand: E = [t]×R with R = I, t = x.
    RelativePose sideways;
    sideways.t[0] = 1.0;
    const PointMatch m{0.0, 0.0, 0.0, 0.01};  // x2ᵀ·E·x1 = −0.01, E·x1 = (0, −1, 0), Eᵀ·x2 = (0, 1, −0.01)
    // The distance is squared and summed over both images: 0.01² · (1/1 + 1/1) = 2e-4, where each
    // 1 is the squared length of the first two entries of a line.
    EXPECT_NEAR(symmetricEpipolarDistance(sideways, m), 2e-4, 1e-15);
}

TEST(CameraMatrix, UnusableMatricesAreRefusedByName) {
    struct Case {
        double K[9];
        const char* problem;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Skew and unequal focal lengths are accepted, as the second row shows. The messages begin
    // with the name passed in, so a caller can tell which camera is at fault.
    const Case cases[] = {
        {{500, 0, 320, 0, 500, 240, 0, 0, 1}, ""},
        {{500, 0.5, 320, 0, 480, 240, 0, 0, 1}, ""},
        {{500, 0, 320, 0, 500, 240, 0, 0, 2}, "K0 must be upper triangular with 1 in its last entry"},
        {{500, 0, 320, 1, 500, 240, 0, 0, 1}, "K0 must be upper triangular with 1 in its last entry"},
        {{0, 0, 320, 0, 500, 240, 0, 0, 1}, "K0 must have positive focal lengths"},
        {{500, 0, 320, 0, -500, 240, 0, 0, 1}, "K0 must have positive focal lengths"},
        {{500, 0, nan, 0, 500, 240, 0, 0, 1}, "K0 must hold finite numbers"},
    };
    for (const Case& c : cases) {
        std::string problem;
        const bool usable = cameraMatrixUsable(c.K, "K0", problem);
        // The problem text must be empty exactly when the matrix is usable.
        EXPECT_EQ(usable, problem.empty()) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
    // Normalising undoes K, skew included.
    const double K[9] = {500, 2, 320, 0, 480, 240, 0, 0, 1};
    const double x = 0.3, y = -0.2;
    // The pixel is (469.6, 144). Going back, y = (144 - 240) / 480 = -0.2 and x = (469.6 - 320 + 2
    // · 0.2) / 500 = 0.3; without the skew term x would come out as 0.2992.
    const std::vector<PointMatch> pixels = {
        {500 * x + 2 * y + 320, 480 * y + 240, 500 * x + 2 * y + 320, 480 * y + 240}};
    const PointMatch n = normalisedMatches(pixels, K, K)[0];
    EXPECT_NEAR(n.firstX, x, 1e-15);
    EXPECT_NEAR(n.firstY, y, 1e-15);
    // The mean takes in both focal lengths of both cameras: (500 + 480 + 500 + 480) / 4 = 490.
    EXPECT_EQ(meanFocalLength(K, K), 490.0);
}

}  // namespace
