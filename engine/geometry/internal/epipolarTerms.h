// The terms both epipolar distances are made of: the lines E·x₁ and Eᵀ·x₂ and the residual x₂ᵀ·E·x₁.
// Shared by the essential-matrix RANSAC and the pose accuracy, so both measure a match alike.
#pragma once

#include "engine/geometry/pointMatch.h"

namespace features {

struct EpipolarTerms {
    double a0, a1, a2;  // E·x₁
    double b0, b1;      // the first two of Eᵀ·x₂
    double r;           // x₂ᵀ·E·x₁
};

inline EpipolarTerms epipolarTerms(const double e[9], const PointMatch& m) {
    EpipolarTerms terms;
    terms.a0 = e[0] * m.firstX + e[1] * m.firstY + e[2];
    terms.a1 = e[3] * m.firstX + e[4] * m.firstY + e[5];
    terms.a2 = e[6] * m.firstX + e[7] * m.firstY + e[8];
    terms.b0 = e[0] * m.secondX + e[3] * m.secondY + e[6];
    terms.b1 = e[1] * m.secondX + e[4] * m.secondY + e[7];
    terms.r = m.secondX * terms.a0 + m.secondY * terms.a1 + terms.a2;
    return terms;
}

}  // namespace features
