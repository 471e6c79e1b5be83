// Checking camera matrices and normalising pixel positions by them.
#include "engine/geometry/cameraMatrix.h"

#include <cmath>

namespace features {

bool cameraMatrixUsable(const double K[9], const std::string& what, std::string& problem) {
    // Must cover all nine entries: the later tests would let an infinite focal length pass and
    // don't look at K[1], K[2] or K[5].
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(K[k])) {
            problem = what + " must hold finite numbers";
            return false;
        }
    // Compared exactly, without rescaling: a valid matrix multiplied by 2 is refused, because
    // normalise never divides by K[8].
    if (K[3] != 0.0 || K[6] != 0.0 || K[7] != 0.0 || K[8] != 1.0) {
        problem = what + " must be upper triangular with 1 in its last entry";
        return false;
    }
    if (!(K[0] > 0.0) || !(K[4] > 0.0)) {
        problem = what + " must have positive focal lengths";
        return false;
    }
    return true;
}

namespace {

// Solves K·(x, y, 1) = (u, v, 1) from the bottom up; y comes first because the skew term needs it.
// With fx 100, skew 10, cx 50, fy 200, cy 40, pixel (175, 140) gives y = 0.5 and x = (175 - 50 -
// 5) / 100 = 1.2.
void normalise(double u, double v, const double K[9], double& x, double& y) {
    y = (v - K[5]) / K[4];
    x = (u - K[2] - K[1] * y) / K[0];
}

}  // namespace

std::vector<PointMatch> normalisedMatches(const std::vector<PointMatch>& pixels, const double K0[9],
                                          const double K1[9]) {
    std::vector<PointMatch> out(pixels.size());
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        normalise(pixels[k].firstX, pixels[k].firstY, K0, out[k].firstX, out[k].firstY);
        normalise(pixels[k].secondX, pixels[k].secondY, K1, out[k].secondX, out[k].secondY);
    }
    return out;
}

double meanFocalLength(const double K0[9], const double K1[9]) { return (K0[0] + K0[4] + K1[0] + K1[4]) / 4.0; }

}  // namespace features
