// Judges a match list against a known homography from the first image to the second.
#pragma once

#include <vector>

#include "engine/feature.h"
#include "engine/matching.h"

// 3x3 matrix, row by row: h[0] h[1] h[2] / h[3] h[4] h[5] / h[6] h[7] h[8].
struct Homography {
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct ROCPoint {
    double trueRate = 0.0;
    double falseRate = 0.0;
};

void projectPoint(double x, double y, const Homography& H, double& xNew, double& yNew);
void markCorrectMatches(const FeatureList& first, const FeatureList& second,
                        const FeatureMatchList& matches, const Homography& H,
                        std::vector<bool>& flags, double maxDistance, double& largestScore);
double meanMatchError(const FeatureList& first, const FeatureList& second,
                      const FeatureMatchList& matches, const Homography& H);
std::vector<double> rocThresholds(double largestScore);
std::vector<ROCPoint> buildRocCurve(const FeatureMatchList& matches, const std::vector<bool>& flags,
                                    const std::vector<double>& thresholds);
double areaUnderCurve(const std::vector<ROCPoint>& curve);
