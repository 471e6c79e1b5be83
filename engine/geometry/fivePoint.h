// Essential matrices from five correspondences of normalised image coordinates (K⁻¹ applied):
// the four-dimensional null space of the epipolar constraints, the ten cubic constraints of an
// essential matrix on it, and the tenth-degree polynomial of the hidden variable, whose real roots
// are isolated by a Sturm sequence and refined by Newton steps kept inside their brackets. Plain
// double arithmetic in a fixed order, so the same five points give the same matrices to the last
// bit on every machine.
#pragma once

#include "engine/geometry/pointMatch.h"

namespace features {

constexpr int kMostEssentials = 10;

// E row-major, x2ᵀ·E·x1 = 0 for x = (x, y, 1); unit Frobenius norm, sign as it comes.
struct Essential {
    double e[9] = {};
};

// The essential matrices through the five matches (first in image 1, second in image 2), one per
// real root, in increasing order of the hidden variable; 0 for degenerate input (points that do not
// fix a four-dimensional null space, or constraints without a solution of this form).
int fivePointEssentials(const PointMatch* matches, Essential out[kMostEssentials]);

}  // namespace features
