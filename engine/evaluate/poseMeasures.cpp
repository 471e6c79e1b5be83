// A pair list's pair measured by its relative pose.
#include "engine/evaluate/poseMeasures.h"

#include <limits>
#include <utility>

#include "engine/evaluate/homographyAccuracy.h"
#include "engine/geometry/cameraMatrix.h"
#include "engine/geometry/essentialEstimation.h"

namespace features {

// Multiplies each K from the left by diag(sx, sy, 1): the first row scales with the width, the
// second with the height, and the last stays. At half width, fx 1000 and cx 640 become 500 and
// 320.
PairCameras measuredCameras(const ScenePair& pair, double firstScaleX, double firstScaleY, double secondScaleX,
                            double secondScaleY) {
    PairCameras cameras;
    const double first[3] = {firstScaleX, firstScaleY, 1.0}, second[3] = {secondScaleX, secondScaleY, 1.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            cameras.K0[3 * i + j] = first[i] * pair.K0[3 * i + j];
            cameras.K1[3 * i + j] = second[i] * pair.K1[3 * i + j];
        }
    return cameras;
}

PairMeasures measurePosePair(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                             bool everyMatch, const ScenePair& pair, const PairCameras& cameras,
                             const MeasureSettings& settings, PoseMatches* used) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PairMeasures m;
    m.n1 = static_cast<int>(first.size());
    m.n2 = static_cast<int>(second.size());
    m.repeatability = m.matchingScore = m.auc = m.meanError = m.homographyError = m.dltError = nan;
    for (double& value : m.mma) value = nan;
    for (int t = 0; t < kHomographyThresholds; ++t) m.homographyAccuracy[t] = m.dltAccuracy[t] = nan;

    MeasureSettings chosen = settings;
    if (everyMatch) chosen.matchType = 1;
    std::vector<PointMatch> pixels = homographyMatches(first, second, matches, chosen);
    m.matched = static_cast<int>(pixels.size());
    const std::vector<PointMatch> normalised = normalisedMatches(pixels, cameras.K0, cameras.K1);
    PoseSettings pose;
    // The matches are now free of K, so the pixel threshold is divided by the focal length too: 1
    // pixel at a mean of 500 becomes 0.002.
    pose.threshold = settings.poseThreshold / meanFocalLength(cameras.K0, cameras.K1);
    pose.iterations = settings.ransac.iterations;
    // Seeded from the listed names alone, so neither the thread order nor the dataset's folder
    // changes the seed.
    pose.seed = pairSeed(pair.name0, pair.name1);
    PoseEstimate estimate = estimatePose(normalised, pose);
    RelativePose truth;
    for (int k = 0; k < 9; ++k) truth.R[k] = pair.R[k];
    for (int k = 0; k < 3; ++k) truth.t[k] = pair.t[k];
    // Must come before the hand-over below, which moves the inlier mask out of the estimate.
    m.pose = poseAccuracy(estimate, truth, normalised);
    if (used != nullptr) {
        // Neither is needed here any more: handed over, not copied.
        used->inliers = estimate.found ? std::move(estimate.inlierMask) : std::vector<unsigned char>(pixels.size(), 0);
        // Moved last, since the line above still needs its size for a failed estimate. Mask entry
        // k belongs to match k, so normalising must keep the order.
        used->pixels = std::move(pixels);
    }
    return m;
}

}  // namespace features
