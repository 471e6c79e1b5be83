// Pairs every feature of a first list with the nearest descriptor of a second list.
#pragma once

#include <vector>

#include "engine/features/feature.h"
#include "engine/features/featureMatch.h"

namespace features {

double descriptorDistance(const std::vector<double>& a, const std::vector<double>& b);
void nearestNeighborMatch(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches,
                          double& totalScore);
void ratioMatch(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches, double& totalScore);
// Match type 1: nearest neighbour; 2: ratio test; anything else fails (after the banner line).
bool matchFeatures(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches, double& totalScore,
                   int matchType);
// The line every matching through the numbered match type prints first.
constexpr const char* kMatchingBanner = "\nMatching features.......\n";
void printMatchingBanner();
// The same without the banner, for a type already read.
void matchFeatures(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches, double& totalScore,
                   MatchType matchType);

}  // namespace features
