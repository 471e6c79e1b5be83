// The relative pose of two calibrated views from their matches: RANSAC over the five-point solver
// on normalised coordinates, drawn by the shared seeded sampling loop, then R and t from the
// decomposition of E that puts the most inliers in front of both cameras.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry/fivePoint.h"
#include "engine/geometry/pointMatch.h"

namespace features {

struct PoseSettings {
    double threshold = 0.0;       // on the Sampson distance, in normalised coordinates
    double confidence = 0.99999;  // of having drawn a sample of inliers alone, in (0, 1)
    int iterations = 2000;        // samples drawn at most
    std::uint64_t seed = 0;       // see pairSeed
};

// x1 = R·x0 + t for a point x0 in the first camera's frame; R row-major, t of length 1.
struct PoseEstimate {
    bool found = false;  // false with fewer than five matches or no essential matrix
    Essential E;
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 0};
    int inliers = 0;                        // matches within the threshold of E
    int inFront = 0;                        // of those, in front of both cameras under R, t
    std::vector<unsigned char> inlierMask;  // 1 for each inlier of E, one entry per match
};

// FNV-1a of "first second": the seed evaluate draws a pair's samples with.
std::uint64_t pairSeed(const std::string& first, const std::string& second);

// RANSAC as described above: samples of five by drawSamples (a repeated index drawn again), each
// solver root scored by its inliers, (x2ᵀ·E·x1)² ≤ threshold² times the Sampson denominator (the
// squared Sampson distance ≤ threshold², without a division); the best has the most
// inliers (the first found among equals); the budget is cut at the asked confidence.
PoseEstimate estimatePose(const std::vector<PointMatch>& normalised, const PoseSettings& settings);

// R and t of E: of R = U·W·Vᵀ or U·Wᵀ·Vᵀ with t = ±u₃, the one under which the most matches with
// mask 1 triangulate in front of both cameras (the first of that order among equals); their count
// goes to inFront.
void recoverPose(const Essential& E, const std::vector<PointMatch>& normalised, const std::vector<unsigned char>& mask,
                 double R[9], double t[3], int& inFront);

}  // namespace features
