// Judges a match list against a known homography from the first image to the second.
#pragma once

#include <vector>

#include "engine/feature.h"
#include "engine/homography.h"
#include "engine/matching.h"

// A match is correct when its first feature, projected by the homography, lands within this many
// pixels of its partner.
constexpr double kCorrectMatchDistance = 5.0;
// The thresholds of a ROC curve: 0 to 1.01 times the largest score in steps of a hundredth.
constexpr int kRocPointCount = 102;

struct ROCPoint {
    double trueRate = 0.0;
    double falseRate = 0.0;
};

void markCorrectMatches(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                        const Homography& H, std::vector<bool>& flags, double maxDistance, double& largestScore);
double meanMatchError(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                      const Homography& H);
std::vector<double> rocThresholds(double largestScore);
std::vector<ROCPoint> buildRocCurve(const FeatureMatchList& matches, const std::vector<bool>& flags,
                                    const std::vector<double>& thresholds);
double areaUnderCurve(const std::vector<ROCPoint>& curve);
