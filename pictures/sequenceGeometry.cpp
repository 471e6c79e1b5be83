// The five view homographies of a generated test set.
#include "pictures/sequenceGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictures/sequenceRandom.h"
#include "pictures/warp.h"

namespace features {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kViews = 5;
constexpr double kScaleJitter = 0.02;
constexpr double kSlantJitter = 2.0;  // degrees
// Streams of the seed's generator (see viewChanges.cpp for the others): the slant draws from its
// own, so that sequences without it keep every other draw.
constexpr uint32_t kSlantStream = 8;

Homography matrix(double a, double b, double c, double d, double e, double f, double g, double h) {
    Homography H;
    double values[9] = {a, b, c, d, e, f, g, h, 1.0};
    for (int k = 0; k < 9; ++k) H.h[k] = values[k];
    return H;
}

}  // namespace

double smallestScale(const SequenceGeometry& geometry) { return 1.0 - kViews * geometry.zoom - kScaleJitter; }

std::vector<Homography> sequenceHomographies(uint32_t seed, int width, int height, const SequenceGeometry& geometry) {
    SequenceRandom random(seed);
    double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double halfDiagonal = std::sqrt(cx * cx + cy * cy);
    if (halfDiagonal < 1.0) halfDiagonal = 1.0;
    Homography toCentre = matrix(1, 0, -cx, 0, 1, -cy, 0, 0);
    Homography fromCentre = matrix(1, 0, cx, 0, 1, cy, 0, 0);

    SequenceRandom slantRandom(seed, kSlantStream);
    const double slantAxis = slantRandom.uniform(0.0, kPi);
    const double axisCos = std::cos(slantAxis), axisSin = std::sin(slantAxis);

    std::vector<Homography> views;
    for (int step = 1; step <= kViews; ++step) {
        // Drawn in a fixed order: turn direction, turn, scale, tilt strength, tilt direction.
        double direction = random.uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0;
        double angle = direction * (geometry.turn * step + random.uniform(-2.0, 2.0)) * kPi / 180.0;
        double scale = 1.0 - geometry.zoom * step + random.uniform(-kScaleJitter, kScaleJitter);
        // At the corners the perspective divisor departs from 1 by about this fraction.
        double tilt = (geometry.tilt * step + random.uniform(0.0, 0.5 * geometry.tilt)) / halfDiagonal;
        double tiltAngle = random.uniform(0.0, 2.0 * kPi);

        double c = scale * std::cos(angle), s = scale * std::sin(angle);
        Homography turnAndScale = matrix(c, -s, 0, s, c, 0, 0, 0);
        Homography perspective = matrix(1, 0, 0, 0, 1, 0, tilt * std::cos(tiltAngle), tilt * std::sin(tiltAngle));
        // Compression by cos(slant) across the axis: I - (1 - cos) n n^T, n the axis's normal.
        Homography slant = matrix(1, 0, 0, 0, 1, 0, 0, 0);
        if (geometry.slant > 0.0) {
            const double degrees = std::max(geometry.slant * step + slantRandom.uniform(-kSlantJitter, kSlantJitter), 0.0);
            const double lost = 1.0 - std::cos(degrees * kPi / 180.0);
            const double nx = -axisSin, ny = axisCos;
            slant = matrix(1.0 - lost * nx * nx, -lost * nx * ny, 0, -lost * nx * ny, 1.0 - lost * ny * ny, 0, 0, 0);
        }
        Homography H = multiplyHomographies(
            fromCentre,
            multiplyHomographies(perspective,
                                 multiplyHomographies(turnAndScale, multiplyHomographies(slant, toCentre))));
        normalizeHomography(H);
        views.push_back(homographyAsStored(H));
    }
    return views;
}

}  // namespace features
