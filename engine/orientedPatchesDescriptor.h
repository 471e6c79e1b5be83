// The orientation and the 64-value descriptor of a corner of the scale pyramid.
#pragma once

#include <vector>

#include "engine/orientedPatches.h"
#include "engine/scalePyramid.h"

// Bilinear value of a level at a position, positions outside taken at the nearest edge.
float sampleLevel(const PyramidLevel& level, double x, double y);

// The gradient direction (radians, 0 toward growing x, pi / 2 toward growing y) at the corner,
// taken on the level `levels` coarser (or the coarsest), where the image is smoothed more.
double cornerOrientation(const ScalePyramid& pyramid, const CornerCandidate& corner, int levels);

// 8 x 8 samples, `spacing` level pixels apart, on the grid centred on the corner and turned by
// `orientation`, read from the level `levels` coarser (or the coarsest); then zero mean and unit
// variance (all zero when the patch is flat).
void describeCorner(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation,
                    double spacing, int levels, std::vector<double>& descriptor);
