// The oriented patch detector's per-row steps, one set per instruction set. Every set gives the
// same bits: each vector lane is one output pixel and takes the plain loop's operations in its
// order.
#pragma once

#include <cstddef>

#include "support/simdPath.h"

namespace features {

struct PatchKernels {
    // out[x] = half[0] * c[x] + sum over i = 1 .. radius of half[i] * (c[x - i] + c[x + i]),
    // added in that order, for x < width; c must be readable from -radius to width + radius.
    void (*smoothAcross)(const float* c, std::size_t width, const float* half, int radius, float* out);
    // The same down a column: rows[radius] is the centre row, rows[radius - i] and
    // rows[radius + i] the rows i above and below.
    void (*smoothDown)(const float* const* rows, std::size_t width, const float* half, int radius, float* out);
    // The structure tensor's products of the gradients gx, gy.
    void (*products)(const float* gx, const float* gy, std::size_t width, float* xx, float* xy, float* yy);
    // det / trace of the smoothed tensor, 0 where the trace is not above 0; may overwrite xx.
    void (*strength)(const float* xx, const float* xy, const float* yy, std::size_t width, float* out);
    // The first x from `from` below `to` with row[x] > threshold (NaN never is), or `to`.
    int (*nextAbove)(const float* row, int from, int to, float threshold);
    // The first x from `from` below `to` where row[x] is above the threshold and above its eight
    // neighbours in up, row and down, or below -threshold and below all eight (NaN never is), or
    // `to`. The rows must be readable from from - 1 to to.
    int (*nextExtremum)(const float* up, const float* row, const float* down, int from, int to, float threshold);
};

const PatchKernels& patchKernels(SimdPath path);

const PatchKernels& patchKernelsPlain();
const PatchKernels& patchKernelsAvx2();
const PatchKernels& patchKernelsAvx512();

}  // namespace features
