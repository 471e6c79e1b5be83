// Rotation, translation and pose error of an estimate, and the epipolar precision of matches.
#include "engine/geometry/poseAccuracy.h"

#include <cmath>
#include <limits>

#include "engine/geometry/internal/epipolarTerms.h"

namespace features {

namespace {

constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;

// The angle whose cosine is c, in degrees, with c held to [−1, 1] against rounding.
double degreesOf(double c) {
    // acos gives NaN outside [-1, 1], and rounding can push the cosine of two equal rotations just
    // above 1.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c) * kDegreesPerRadian;
}

// E = [t]×·R, with tx the matrix for which tx·v = t × v. The length of t carries over into E, and
// a zero t makes E all zeros.
void trueEssential(const RelativePose& truth, double E[9]) {
    const double* t = truth.t;
    const double tx[9] = {0.0, -t[2], t[1], t[2], 0.0, -t[0], -t[1], t[0], 0.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            E[3 * i + j] = tx[3 * i] * truth.R[j] + tx[3 * i + 1] * truth.R[3 + j] + tx[3 * i + 2] * truth.R[6 + j];
}

// Scaling E by s multiplies r² by s² and both reciprocals by 1 / s², so the length of t cancels
// out. An all-zero E gives 0 · ∞ = NaN.
double distanceUnder(const double E[9], const PointMatch& m) {
    const EpipolarTerms d = epipolarTerms(E, m);
    return d.r * d.r * (1.0 / (d.a0 * d.a0 + d.a1 * d.a1) + 1.0 / (d.b0 * d.b0 + d.b1 * d.b1));
}

}  // namespace

double symmetricEpipolarDistance(const RelativePose& truth, const PointMatch& m) {
    double E[9];
    trueEssential(truth, E);
    return distanceUnder(E, m);
}

PoseAccuracy poseAccuracy(const PoseEstimate& estimate, const RelativePose& truth,
                          const std::vector<PointMatch>& normalised) {
    PoseAccuracy accuracy;
    if (estimate.found) {
        // trace(R_estᵀ·R) = Σ R_est[i][j]·R[i][j]
        double trace = 0.0;
        for (int k = 0; k < 9; ++k) trace += estimate.R[k] * truth.R[k];
        // A rotation by angle θ has trace 1 + 2·cos θ: equal rotations give trace 3 and 0°, a
        // quarter turn between them gives trace 1 and 90°.
        accuracy.rotationError = degreesOf((trace - 1.0) / 2.0);
        const double* t = truth.t;
        const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        const double lengthEstimate =
            std::sqrt(estimate.t[0] * estimate.t[0] + estimate.t[1] * estimate.t[1] + estimate.t[2] * estimate.t[2]);
        if (length > 0.0 && lengthEstimate > 0.0) {
            const double e = degreesOf((estimate.t[0] * t[0] + estimate.t[1] * t[1] + estimate.t[2] * t[2]) /
                                       (length * lengthEstimate));
            // The sign of the direction is disregarded, so 170° counts as 10° and the error stays
            // within 0 to 90°.
            accuracy.translationError = std::fmin(e, 180.0 - e);
        }  // a pure rotation has no direction of travel to miss: 0
        accuracy.poseError = std::fmax(accuracy.rotationError, accuracy.translationError);
        accuracy.inliers = estimate.inliers;
    } else {
        const double infinity = std::numeric_limits<double>::infinity();
        // Infinity keeps a failure above every finite error bound; inliers stays 0.
        accuracy.rotationError = accuracy.translationError = accuracy.poseError = infinity;
    }
    // The precision depends on the truth and the matches alone, so it is also measured when no
    // pose was found.
    double E[9];
    trueEssential(truth, E);
    int within[kEpipolarThresholds] = {};
    for (const PointMatch& m : normalised) {
        // Each threshold is counted on its own: a distance of 3e-4 counts for 5e-4 and 1e-3 but
        // not for 1e-4. NaN counts for none.
        const double d = distanceUnder(E, m);
        for (int k = 0; k < kEpipolarThresholds; ++k)
            if (d < kEpipolarThreshold[k]) ++within[k];
    }
    for (int k = 0; k < kEpipolarThresholds; ++k)
        accuracy.epipolarPrecision[k] = normalised.empty()
                                            ? std::numeric_limits<double>::quiet_NaN()
                                            : static_cast<double>(within[k]) / static_cast<double>(normalised.size());
    return accuracy;
}

}  // namespace features
