// The oriented patch detector's row steps as plain loops (orientedPatches.cpp picks the set per path).
#include "engine/detect/internal/patchKernels.h"

namespace features {

namespace {

// Defines the scalar row steps, which serve as a full set of their own and also finish the row
// ends that the vector sets leave over. Pixels are handled independently, so a step started in the
// middle of a row gives the same values as one run over all of it. The searches return the end of
// their range when nothing is found.
void smoothAcrossPlain(const float* c, std::size_t width, const float* half, int radius, float* out) {
    const float w0 = half[0];
    for (std::size_t x = 0; x < width; ++x) out[x] = w0 * c[x];
    // Taps are the outer loop here, but each pixel still adds the centre first and then distances
    // 1 to radius, the same order as in the vector steps. As c is read again on every pass, out
    // must not overlap it.
    for (int i = 1; i <= radius; ++i) {
        const float w = half[i];
        const float* left = c - i;
        const float* right = c + i;
        for (std::size_t x = 0; x < width; ++x) out[x] += w * (left[x] + right[x]);
    }
}

void smoothDownPlain(const float* const* rows, std::size_t width, const float* half, int radius, float* out) {
    const float w0 = half[0];
    const float* centre = rows[radius];
    for (std::size_t x = 0; x < width; ++x) out[x] = w0 * centre[x];
    for (int i = 1; i <= radius; ++i) {
        const float w = half[i];
        const float* up = rows[radius - i];
        const float* down = rows[radius + i];
        for (std::size_t x = 0; x < width; ++x) out[x] += w * (up[x] + down[x]);
    }
}

// gx and gy are read again after xx is stored, so no output may share memory with them.
void productsPlain(const float* gx, const float* gy, std::size_t width, float* xx, float* xy, float* yy) {
    for (std::size_t x = 0; x < width; ++x) {
        xx[x] = gx[x] * gx[x];
        xy[x] = gx[x] * gy[x];
        yy[x] = gy[x] * gy[x];
    }
}

void strengthPlain(const float* xx, const float* xy, const float* yy, std::size_t width, float* out) {
    for (std::size_t x = 0; x < width; ++x) {
        const float trace = xx[x] + yy[x];
        const float det = xx[x] * yy[x] - xy[x] * xy[x];
        // A flat area has trace 0 and gets 0 rather than 0 / 0. A NaN trace fails the test and
        // gives 0 too.
        out[x] = trace > 0.0f ? det / trace : 0.0f;
    }
}

// The negated test also walks past NaN values, which are not above any threshold.
int nextAbovePlain(const float* row, int from, int to, float threshold) {
    while (from < to && !(row[from] > threshold)) ++from;
    return from;
}

// Equal neighbours rule a pixel out on both branches, so a plateau is never reported.
int nextExtremumPlain(const float* up, const float* row, const float* down, int from, int to, float threshold) {
    for (; from < to; ++from) {
        const int x = from;
        const float c = row[x];
        if (c > threshold && c > row[x - 1] && c > row[x + 1] && c > up[x - 1] && c > up[x] && c > up[x + 1] &&
            c > down[x - 1] && c > down[x] && c > down[x + 1])
            break;
        if (c < -threshold && c < row[x - 1] && c < row[x + 1] && c < up[x - 1] && c < up[x] && c < up[x + 1] &&
            c < down[x - 1] && c < down[x] && c < down[x + 1])
            break;
    }
    // Either the index of the extremum or, when the loop ran out, to; the caller must compare the
    // two.
    return from;
}

}  // namespace

const PatchKernels& patchKernelsPlain() {
    static const PatchKernels kernels = {smoothAcrossPlain, smoothDownPlain, productsPlain,
                                         strengthPlain,     nextAbovePlain,  nextExtremumPlain};
    return kernels;
}

}  // namespace features
