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

// The commands judge at whole pixels; the dataset measures may take features' precise positions.
void markCorrectMatches(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                        const Homography& H, std::vector<bool>& flags, double maxDistance, double& largestScore,
                        PositionPrecision precision = PositionPrecision::wholePixels);
double meanMatchError(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                      const Homography& H, PositionPrecision precision = PositionPrecision::wholePixels);
std::vector<double> rocThresholds(double largestScore);
std::vector<ROCPoint> buildRocCurve(const FeatureMatchList& matches, const std::vector<bool>& flags,
                                    const std::vector<double>& thresholds);

// Everything a ROC of a match list is made of: which matches are correct (within
// kCorrectMatchDistance), the largest score, the thresholds swept, the curve and its area.
struct MatchesRoc {
    std::vector<bool> flags;
    double largestScore = 0.0;
    std::vector<double> thresholds;
    std::vector<ROCPoint> curve;
    double area = 0.0;
};
// The ROC of the matches; the sweep runs up to the larger of their largest score and
// largestScoreBefore (benchmark carries it from pair to pair, so its pairs share one scale).
MatchesRoc rocOfMatches(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                        const Homography& H, double largestScoreBefore = 0.0,
                        PositionPrecision precision = PositionPrecision::wholePixels);

}  // namespace features
