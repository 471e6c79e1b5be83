// Orientation and descriptor of a pyramid corner: bilinear samples of coarser, smoother levels.
#include "engine/orientedPatchesDescriptor.h"

#include <algorithm>
#include <cmath>

// Gives a pyramid corner a direction and a 64-value descriptor, both read through one bilinear
// sampler. Each step maps the corner's refined position to a coarser level and samples there, so
// the two agree on the level when given the same `levels`. The caller passes the orientation into
// the description, which turns the sampling grid by it and then normalises the values. Positions
// outside a level are clamped to its edge, so corners near the border need no special case.
float sampleLevel(const PyramidLevel& level, double x, double y) {
    x = std::min(std::max(x, 0.0), static_cast<double>(level.width - 1));
    y = std::min(std::max(y, 0.0), static_cast<double>(level.height - 1));
    // Stopping at width - 2 keeps a right-hand neighbour: with width 10 and x = 9, x0 is 8, x1 is
    // 9 and tx is 1. A level one pixel wide uses column 0 twice.
    const int x0 = std::min(static_cast<int>(x), std::max(level.width - 2, 0));
    const int y0 = std::min(static_cast<int>(y), std::max(level.height - 2, 0));
    const int x1 = std::min(x0 + 1, level.width - 1);
    const int y1 = std::min(y0 + 1, level.height - 1);
    const float tx = static_cast<float>(x - x0);
    const float ty = static_cast<float>(y - y0);
    const float a = level.at(x0, y0), b = level.at(x1, y0);
    const float c = level.at(x0, y1), d = level.at(x1, y1);
    const float top = a + tx * (b - a);
    const float bottom = c + tx * (d - c);
    return top + ty * (bottom - top);
}

namespace {

// Stops at the last level: with 5 levels, level 3 plus 2 gives 4. The pyramid must not be empty.
int coarserLevel(const ScalePyramid& pyramid, int level, int levels) {
    return std::min(level + levels, static_cast<int>(pyramid.levels.size()) - 1);
}

}  // namespace

double cornerOrientation(const ScalePyramid& pyramid, const CornerCandidate& corner, int levels) {
    const int to = coarserLevel(pyramid, corner.level, levels);
    double x, y;
    mapPosition(pyramid, corner.level, corner.refinedX, corner.refinedY, to, x, y);
    const PyramidLevel& level = pyramid.levels[to];
    // The central differences are left undivided, since a common factor does not change the angle
    // atan2 returns.
    const double gx = static_cast<double>(sampleLevel(level, x + 1.0, y)) - sampleLevel(level, x - 1.0, y);
    const double gy = static_cast<double>(sampleLevel(level, x, y + 1.0)) - sampleLevel(level, x, y - 1.0);
    return std::atan2(gy, gx);
}

void describeCorner(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation,
                    double spacing, int levels, std::vector<double>& descriptor) {
    const int to = coarserLevel(pyramid, corner.level, levels);
    double cx, cy;
    mapPosition(pyramid, corner.level, corner.refinedX, corner.refinedY, to, cx, cy);
    const PyramidLevel& level = pyramid.levels[to];
    // Converts the spacing from pixels of the corner's level to pixels of the sampled one: spacing
    // 5 with scales 1 and 4 gives a step of 1.25.
    const double step = spacing * pyramid.levels[corner.level].scale / level.scale;
    const double c = std::cos(orientation) * step;
    const double s = std::sin(orientation) * step;
    descriptor.resize(64);
    double sum = 0.0;
    for (int j = 0; j < 8; ++j) {
        const double v = j - 3.5;
        for (int i = 0; i < 8; ++i) {
            // Offsets run from -3.5 to 3.5, so the corner lies midway between the four central
            // samples.
            const double u = i - 3.5;
            const double value = sampleLevel(level, cx + c * u - s * v, cy + s * u + c * v);
            descriptor[j * 8 + i] = value;
            sum += value;
        }
    }
    const double mean = sum / 64.0;
    double squares = 0.0;
    for (double& value : descriptor) {
        value -= mean;
        squares += value * value;
    }
    const double deviation = std::sqrt(squares / 64.0);
    // Below this the patch is flat up to rounding, and scaling it up would only show the noise.
    if (!(deviation > 1e-3)) {
        // The negated test also brings a NaN deviation here, so the division below never sees one.
        std::fill(descriptor.begin(), descriptor.end(), 0.0);
        return;
    }
    for (double& value : descriptor) value /= deviation;
}
