// The views makeSequence generates: from one seed, five homographies that turn, scale and tilt a
// picture progressively more, each about the picture's centre.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/features/homography.h"

namespace features {

// How fast the views move away from the photo: view k turns by about (k - 1) * turn degrees,
// shrinks to about 1 - (k - 1) * zoom, is tilted by (k - 1) * tilt to (k - 1 / 2) * tilt and
// seen (k - 1) * slant degrees aside, each within a small random spread.
struct SequenceGeometry {
    double turn = 6.0;   // degrees per view
    double zoom = 0.06;  // scale lost per view
    double tilt = 0.02;  // per view, how far the perspective divisor departs from 1 at the corners
    // Degrees per view by which the picture's plane turns away from the camera, about one axis
    // in the plane for the whole sequence: view k is compressed across that axis by about
    // cos((k - 1) * slant), as a distant camera sees a wall from further and further aside.
    double slant = 0.0;
};

// The least scale view 6 can get, the random spread included.
double smallestScale(const SequenceGeometry& geometry);

// Homographies from view 1 to views 2 to 6 of a width x height picture, with h22 = 1 and every
// entry already rounded as the homography files store it, so files and pictures agree exactly.
std::vector<Homography> sequenceHomographies(uint32_t seed, int width, int height,
                                             const SequenceGeometry& geometry = SequenceGeometry());

}  // namespace features
