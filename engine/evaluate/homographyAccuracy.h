// Homography estimation accuracy of one pair: the homography estimated from the pair's matches
// and its corner error against the truth.
#pragma once

#include "engine/evaluate/datasetMeasures.h"
#include "engine/features/featureMatch.h"

namespace features {

// Sets m.estimate, m.homographyError and m.homographyAccuracy from the matches of `first` against
// `second` that the matching score takes: every match naming a feature, for the ratio test only
// those scoring below the ratio threshold, in the order of `first`.
void measureHomography(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                       const Homography& H, ImageSize firstSize, const MeasureSettings& settings, PairMeasures& m);

}  // namespace features
