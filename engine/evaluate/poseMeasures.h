// The measures of one pair of a pair list: the relative pose estimated from the pair's matches
// against the listed one, and how well the matches agree with the true epipolar geometry.
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/pairList.h"
#include "engine/features/feature.h"
#include "engine/features/featureMatch.h"

namespace features {

// Each picture's intrinsics in the measured pixels: K scaled by (sx, sy) of its picture.
struct PairCameras {
    double K0[9] = {};
    double K1[9] = {};
};
PairCameras measuredCameras(const ScenePair& pair, double firstScaleX, double firstScaleY, double secondScaleX,
                            double secondScaleY);

// The pose of the matches homographyMatches takes (with `everyMatch`, every match, as a match
// source gives them): RANSAC over the five-point solver seeded by pairSeed(name0, name1), the
// threshold settings.poseThreshold pixels over the mean focal length, at most
// settings.ransac.iterations samples. n1, n2 and matched (the matches the pose is estimated from)
// are counted; the measures of a homography are not numbers and the other counts 0.
// `used` (when given) receives the matches the pose was estimated from, in the measured pixels, and
// the estimate's inliers among them.
struct PoseMatches {
    std::vector<PointMatch> pixels;
    std::vector<unsigned char> inliers;  // one per match; all 0 for a failure
};
PairMeasures measurePosePair(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                             bool everyMatch, const ScenePair& pair, const PairCameras& cameras,
                             const MeasureSettings& settings, PoseMatches* used = nullptr);

}  // namespace features
