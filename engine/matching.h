// Pairs every feature of a first list with the nearest descriptor of a second list.
#pragma once

#include <vector>

#include "engine/feature.h"

struct FeatureMatch {
    int id1 = 0;         // id of the feature of the first list
    int id2 = 0;         // id of the chosen feature of the second list; 0 when none was chosen
    double score = 0.0;  // lower is better
};

using FeatureMatchList = std::vector<FeatureMatch>;

// Stands for the absence of a distance.
constexpr double kNoDistance = 1e100;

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
