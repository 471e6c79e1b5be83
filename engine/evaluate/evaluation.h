// Judges a match list against a known homography from the first image to the second.
#pragma once

#include <vector>

#include "engine/features/feature.h"
#include "engine/features/homography.h"
#include "engine/features/rocCurve.h"
#include "engine/match/matching.h"

namespace features {

// A match is correct when its first feature, projected by the homography, lands within this many
// pixels of its partner.
constexpr double kCorrectMatchDistance = 5.0;

void markCorrectMatches(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                        const Homography& H, std::vector<bool>& flags, double maxDistance, double& largestScore);
double meanMatchError(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                      const Homography& H);
std::vector<double> rocThresholds(double largestScore);
std::vector<ROCPoint> buildRocCurve(const FeatureMatchList& matches, const std::vector<bool>& flags,
                                    const std::vector<double>& thresholds);

}  // namespace features
