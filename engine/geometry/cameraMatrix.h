// Camera matrices K (3 × 3, row-major) and the normalised image coordinates K⁻¹·(u, v, 1) that
// the essential matrix lives in.
#pragma once

#include <string>
#include <vector>

#include "engine/geometry/pointMatch.h"

namespace features {

// K = [fx s cx; 0 fy cy; 0 0 1] with fx, fy > 0, every entry finite; otherwise false, and problem
// names it by `what` ("K0 must be …").
bool cameraMatrixUsable(const double K[9], const std::string& what, std::string& problem);

// The matches in pixels of images 1 and 2 as normalised coordinates under K0 and K1 (both usable).
std::vector<PointMatch> normalisedMatches(const std::vector<PointMatch>& pixels, const double K0[9],
                                          const double K1[9]);

// (fx0 + fy0 + fx1 + fy1) / 4: a pixel threshold over it is the threshold in normalised coordinates.
double meanFocalLength(const double K0[9], const double K1[9]);

}  // namespace features
