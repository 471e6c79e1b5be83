// Estimating a homography from point matches: RANSAC over four-point samples, then a least-squares
// refit on the inliers by the normalised DLT, and the corner error that judges the estimate. Every
// step is defined to the last bit: our own generator, a fixed order of draws and of arithmetic, and
// a Jacobi eigen solver of our own, so the same matches give the same model on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/features/homography.h"
#include "engine/geometry/pointMatch.h"

namespace features {

constexpr int kHomographyThresholds = 4;  // homography accuracy at 1, 3, 5 and 10 pixels
constexpr int kHomographyThresholdPixels[kHomographyThresholds] = {1, 3, 5, 10};

struct RansacSettings {
    int iterations = 2000;   // samples drawn at most
    double threshold = 3.0;  // pixels; a match is an inlier when H sends it this close
    std::uint64_t seed = 0;  // see homographySeed
};

struct HomographyEstimate {
    bool found = false;  // false with fewer than four matches or no model
    Homography H;        // h22 = 1 when found
    int inliers = 0;     // matches within the threshold of H
};

// FNV-1a of "sequence/view": the seed evaluate draws a pair's samples with.
std::uint64_t homographySeed(const std::string& sequence, int view);

// RANSAC as described above. The draws: splitmix64 from the seed, each index uniform by rejection;
// a sample with a repeated index is drawn again, one with two equal points or three collinear ones
// in either image is skipped; both use up an iteration. The best model has the most inliers (the
// first found among equals), and the run stops early once a sample of inliers has been drawn with
// 99.5 % confidence at the best model's inlier ratio, or at the iteration budget.
HomographyEstimate estimateHomography(const std::vector<PointMatch>& matches, const RansacSettings& settings);

// The homography through all the matches in the least-squares sense of the normalised DLT (the
// eigenvector of the smallest eigenvalue of AᵀA); false when they are fewer than four, degenerate
// or the result is not finite.
bool fitHomography(const std::vector<PointMatch>& matches, Homography& H);

// The mean distance between the four corners (0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1) of
// image 1 sent by the estimate and by the truth; infinite when a corner goes to infinity.
double cornerError(const Homography& estimate, const Homography& truth, int width, int height);

}  // namespace features
