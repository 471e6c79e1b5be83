// The orientation and the 64-value descriptor of a corner of the scale pyramid.
#pragma once

#include <vector>

#include "engine/orientedPatches.h"
#include "engine/scalePyramid.h"

// Bilinear value of a level at pixel (x, y) moved by (dx, dy); positions outside are taken at
// the nearest edge. Only the offsets carry fractions, so whole-pixel shifts of x and y keep the
// weights bit for bit.
float sampleLevel(const PyramidLevel& level, int x, int y, double dx, double dy);

// The gradient direction (radians, 0 toward growing x, pi / 2 toward growing y) at the corner,
// taken on the level `levels` coarser (or the coarsest), where the image is smoothed more.
double cornerOrientation(const ScalePyramid& pyramid, const CornerCandidate& corner, int levels);

// 8 x 8 cells, `spacing` level pixels apart, each the mean of 2 x 2 samples, on the grid centred on the corner and
// turned by `orientation`, read from the level `levels` coarser (or the coarsest); then zero mean and unit variance
// (all zero when the patch is flat).
void describeCorner(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation, double spacing,
                    int levels, std::vector<double>& descriptor);
