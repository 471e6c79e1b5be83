// Synthetic two-view scenes for the pose tests and benchmark: random points (or a plane) seen by
// two pinhole cameras, with pixel noise and a share of wrong matches.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry/poseAccuracy.h"

namespace testutil {

struct TwoViewScene {
    std::vector<features::PointMatch> pixels;  // image 1 and image 2 positions
    std::vector<unsigned char> wrong;          // 1 where the match is an outlier
    double K0[9] = {}, K1[9] = {};
    features::RelativePose truth;  // t of length 1
};

struct SceneShape {
    int matches = 200;
    double outlierShare = 0.0;
    double noisePixels = 0.0;   // standard deviation
    double turnDegrees = 15.0;  // the rotation's angle
    bool planar = false;        // the points on one plane instead of in a box
};

// The same seed gives the same scene.
TwoViewScene makeTwoViewScene(std::uint64_t seed, const SceneShape& shape);

}  // namespace testutil
