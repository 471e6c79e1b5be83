// Homography estimation accuracy of one pair: the homography estimated from the pair's matches
// and its corner error against the truth.
#pragma once

#include <vector>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/features/featureMatch.h"

namespace features {

// The matches of `first` against `second` the estimate is made from: every match naming a
// feature, for the ratio test only those scoring below the ratio threshold, in the order of `first`.
std::vector<PointMatch> homographyMatches(const FeatureList& first, const FeatureList& second,
                                          const FeatureMatchList& matches, const MeasureSettings& settings);

// The corner error of an estimate (infinite when none was found) under the settings' convention.
double judgedCornerError(bool found, const Homography& estimate, const Homography& truth, ImageSize firstSize,
                         CornerConvention corners);

// Sets m.estimate, m.homographyError and m.homographyAccuracy from those matches, the least-squares
// baseline m.dltError and m.dltAccuracy, and m.moreErrors at settings.moreThresholds.
void measureHomography(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                       const Homography& H, ImageSize firstSize, const MeasureSettings& settings, PairMeasures& m);

}  // namespace features
