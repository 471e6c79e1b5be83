// The five view homographies of a generated test set.
#include "pictures/sequenceGeometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictures/warp.h"

namespace features {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kViews = 5;

// SplitMix64, with uniform numbers made by hand so every platform draws the same sequence.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    double uniform(double low, double high) { return low + (high - low) * unit(); }

private:
    double unit() {  // [0, 1) with 53 random bits
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    }
    uint64_t state_;
};

Homography matrix(double a, double b, double c, double d, double e, double f, double g, double h) {
    Homography H;
    double values[9] = {a, b, c, d, e, f, g, h, 1.0};
    for (int k = 0; k < 9; ++k) H.h[k] = values[k];
    return H;
}

}  // namespace

std::vector<Homography> sequenceHomographies(uint32_t seed, int width, int height) {
    Random random(seed);
    double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double halfDiagonal = std::sqrt(cx * cx + cy * cy);
    if (halfDiagonal < 1.0) halfDiagonal = 1.0;
    Homography toCentre = matrix(1, 0, -cx, 0, 1, -cy, 0, 0);
    Homography fromCentre = matrix(1, 0, cx, 0, 1, cy, 0, 0);

    std::vector<Homography> views;
    for (int step = 1; step <= kViews; ++step) {
        // Drawn in a fixed order: turn direction, turn, scale, tilt strength, tilt direction.
        double direction = random.uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0;
        double angle = direction * (6.0 * step + random.uniform(-2.0, 2.0)) * kPi / 180.0;
        double scale = 1.0 - 0.06 * step + random.uniform(-0.02, 0.02);
        // At the corners the perspective divisor departs from 1 by about this fraction.
        double tilt = (0.02 * step + random.uniform(0.0, 0.01)) / halfDiagonal;
        double tiltAngle = random.uniform(0.0, 2.0 * kPi);

        double c = scale * std::cos(angle), s = scale * std::sin(angle);
        Homography turnAndScale = matrix(c, -s, 0, s, c, 0, 0, 0);
        Homography perspective = matrix(1, 0, 0, 0, 1, 0, tilt * std::cos(tiltAngle), tilt * std::sin(tiltAngle));
        Homography H = multiplyHomographies(
            fromCentre, multiplyHomographies(perspective, multiplyHomographies(turnAndScale, toCentre)));
        normalizeHomography(H);
        views.push_back(homographyAsStored(H));
    }
    return views;
}

}  // namespace features
