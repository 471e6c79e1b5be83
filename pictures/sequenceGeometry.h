// The views makeSequence generates: from one seed, five homographies that turn, scale and tilt a
// picture progressively more, each about the picture's centre.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/features/homography.h"

namespace features {

// Homographies from view 1 to views 2 to 6 of a width x height picture, with h22 = 1 and every
// entry already rounded as the homography files store it, so files and pictures agree exactly.
std::vector<Homography> sequenceHomographies(uint32_t seed, int width, int height);

}  // namespace features
