// How far an estimated relative pose lies from the true one, and how well a pair's matches agree
// with the true epipolar geometry: the per-pair pose measures of an evaluation.
#pragma once

#include <vector>

#include "engine/geometry/essentialEstimation.h"
#include "engine/geometry/pointMatch.h"

namespace features {

constexpr int kEpipolarThresholds = 3;
constexpr double kEpipolarThreshold[kEpipolarThresholds] = {1e-4, 5e-4, 1e-3};

// x1 = R·x0 + t; R row-major, t in the scene's units (its length enters only the epipolar distance).
struct RelativePose {
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 0};
};

struct PoseAccuracy {
    double rotationError = 0.0;     // degrees; infinite for a failure
    double translationError = 0.0;  // degrees, min(e, 180 − e); infinite for a failure
    double poseError = 0.0;         // the larger of the two
    int inliers = 0;                // the estimate's inliers
    // The share of the matches whose symmetric epipolar distance under the truth is below each of
    // kEpipolarThreshold; NaN without matches.
    double epipolarPrecision[kEpipolarThresholds] = {};
};

// The symmetric epipolar distance of a normalised match under E = [t]×·R of the truth:
// (x2ᵀ·E·x1)² · (1 / ((E·x1)₀² + (E·x1)₁²) + 1 / ((Eᵀ·x2)₀² + (Eᵀ·x2)₁²)).
double symmetricEpipolarDistance(const RelativePose& truth, const PointMatch& m);

// The measures of an estimate against the truth on the pair's normalised matches.
PoseAccuracy poseAccuracy(const PoseEstimate& estimate, const RelativePose& truth,
                          const std::vector<PointMatch>& normalised);

}  // namespace features
