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

// 8 x 8 cells, `spacing` level pixels apart, each the mean of 2 x 2 samples, on the grid centred on the corner and
// turned by `orientation`, read from the level `levels` coarser (or the coarsest); then zero mean and unit variance
// (all zero when the patch is flat).
void describeCorner(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation, double spacing,
                    int levels, std::vector<double>& descriptor);

// The same window, 8 * spacing pixels of the corner's level across and turned by `orientation`,
// read from the level `levels` coarser as 21 x 21 bilinear samples. Each of the 20 x 20 squares
// between them gives a gradient along the turned axes (the mean of its two edge differences),
// weighed by a Gaussian of `windowSigma` squares about the centre; each of 4 x 4 regions of
// 5 x 5 squares sums dx, |dx|, dy and |dy| (64 values, region by region, rows top first). The
// values are then scaled to length 8, the length of a zero-mean unit-variance patch, or all zero
// when the window is flat.
void describeGradientSums(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation,
                          double spacing, int levels, double windowSigma, std::vector<double>& descriptor);

// The same window and samples as describeGradientSums, with the spacing and levels of `settings`
// and the window widened by `scale`, each square's gradient spread by its size over 4 x 4 cells
// and 8 directions relative to `orientation` with linear interpolation between neighbouring
// cells and directions: 128 values, cell by cell, rows top first, scaled to unit length, clipped
// and scaled to `settings.length` (or all zero when the window is flat). The window is laid on
// the level through `shape` before it is widened and turned.
void describeGradientHistograms(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation,
                                double scale, const HistogramSettings& settings, std::vector<double>& descriptor,
                                const WindowShape& shape = WindowShape());

}  // namespace features
