// The window shape, the orientation and the descriptors of a corner of the scale pyramid.
#pragma once

#include <vector>

#include "engine/detect/orientedPatches.h"
#include "engine/detect/scalePyramid.h"

namespace features {

// Bilinear value of a level at pixel (x, y) moved by (dx, dy); positions outside are taken at
// the nearest edge. Only the offsets carry fractions, so whole-pixel shifts of x and y keep the
// weights bit for bit.
float sampleLevel(const PyramidLevel& level, int x, int y, double dx, double dy);

// How a feature's window lies on its level: level offset = matrix * window offset, the matrix
// [a b; c d] of determinant 1. The identity is a square window.
struct WindowShape {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0;
};

// The window's shape from `settings.rounds` rounds of measuring the second moments of the
// gradients about the corner in the current window and stretching it by a power of their
// elongation; the identity without rounds, and the last shape within the anisotropy limit.
WindowShape cornerShape(const ScalePyramid& pyramid, const CornerCandidate& corner, double scale,
                        const ShapeSettings& settings);

// The direction in the picture (radians) of the window's x axis turned by `orientation`.
double pictureDirection(const WindowShape& shape, double orientation);

// The gradient direction (radians, 0 toward growing x, pi / 2 toward growing y) at the corner,
// taken on the level `levels` coarser (or the coarsest), where the image is smoothed more; with a
// shape, the direction in the window's own axes.
double cornerOrientation(const ScalePyramid& pyramid, const CornerCandidate& corner, int levels,
                         const WindowShape& shape = WindowShape());

// A window 8 * settings.spacing pixels of the corner's level across, widened by `scale`, laid on
// the level through `shape` and turned by `orientation`, read from the level `settings.levels`
// coarser as 21 x 21 bilinear samples. Each of the 20 x 20 squares between them gives a gradient
// along the turned axes (the mean of its two edge differences), weighed by a Gaussian of
// `settings.windowSigma` squares about the centre and by its size, spread over 4 x 4 cells and 8
// directions relative to `orientation` with linear interpolation between neighbouring cells and
// directions: 128 values, cell by cell, rows top first, scaled to unit length, clipped and scaled
// to `settings.length` (or all zero when the window is flat).
void describeGradientHistograms(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation,
                                double scale, const HistogramSettings& settings, std::vector<double>& descriptor,
                                const WindowShape& shape = WindowShape());

}  // namespace features
