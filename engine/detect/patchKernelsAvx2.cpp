// The oriented patch detector's row steps with AVX2, chosen at run time. Every function that
// uses the instructions carries the target attribute itself. Each lane is one output pixel with
// the plain loop's operations in its order; products and sums stay separate instructions. Row
// ends that do not fill a vector go to the plain steps.
#include "engine/detect/internal/patchKernels.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>
#endif

namespace features {

#if FEATURES_X86_SIMD

namespace {

// Runs row steps of the patch detector eight floats at a time and hands them out as one table of
// function pointers. The smoothing steps weigh symmetric taps around a centre, products and
// strength turn two gradient rows into a corner measure, and the two searches scan an index range
// for the next hit. A caller fetches the table and calls its entries row by row; the steps keep no
// state between calls. Where the x86 path is not built, the same function returns the plain table.
FEATURES_TARGET_AVX2 void smoothAcrossAvx2(const float* c, std::size_t width, const float* half, int radius,
                                           float* out) {
    // Clears the low three bits, so width 21 gives 16 and leaves 5 pixels for the tail. Below
    // width 8 this is 0 and the whole row is tail.
    const std::size_t whole = width & ~static_cast<std::size_t>(7);
    for (std::size_t x = 0; x < whole; x += 8) {
        __m256 sum = _mm256_mul_ps(_mm256_set1_ps(half[0]), _mm256_loadu_ps(c + x));
        for (int i = 1; i <= radius; ++i) {
            // Reads from c - radius up to c + whole - 1 + radius, so the caller must provide
            // radius readable floats on both sides of the row. The shifted addresses are why the
            // loads are unaligned ones.
            const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(c + x - i), _mm256_loadu_ps(c + x + i));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(half[i]), pair));
        }
        _mm256_storeu_ps(out + x, sum);
    }
    // The shifted pointer still has the row's earlier pixels in front of it, so the tail's left
    // taps read real neighbours. This needs c to be untouched, so out must not overlap it.
    if (whole < width) patchKernelsPlain().smoothAcross(c + whole, width - whole, half, radius, out + whole);
}

// Takes 2 * radius + 1 row pointers with the centre row at index radius, and pairs the rows at
// equal distance above and below. The same pointer may appear more than once, as smoothPlane does
// at the image edges.
FEATURES_TARGET_AVX2 void smoothDownAvx2(const float* const* rows, std::size_t width, const float* half, int radius,
                                         float* out) {
    const std::size_t whole = width & ~static_cast<std::size_t>(7);
    const float* centre = rows[radius];
    for (std::size_t x = 0; x < whole; x += 8) {
        __m256 sum = _mm256_mul_ps(_mm256_set1_ps(half[0]), _mm256_loadu_ps(centre + x));
        for (int i = 1; i <= radius; ++i) {
            const __m256 pair =
                _mm256_add_ps(_mm256_loadu_ps(rows[radius - i] + x), _mm256_loadu_ps(rows[radius + i] + x));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(half[i]), pair));
        }
        _mm256_storeu_ps(out + x, sum);
    }
    // The tail is looped here because the plain step reads each row from its first pixel; calling
    // it would need a second pointer array with every row shifted by whole.
    for (std::size_t x = whole; x < width; ++x) {
        float sum = half[0] * centre[x];
        for (int i = 1; i <= radius; ++i) sum += half[i] * (rows[radius - i][x] + rows[radius + i][x]);
        out[x] = sum;
    }
}

// The output rows must not overlap the gradient rows, because the plain tail stores xx[x] before
// it reads gx[x] again for xy.
FEATURES_TARGET_AVX2 void productsAvx2(const float* gx, const float* gy, std::size_t width, float* xx, float* xy,
                                       float* yy) {
    const std::size_t whole = width & ~static_cast<std::size_t>(7);
    for (std::size_t x = 0; x < whole; x += 8) {
        const __m256 a = _mm256_loadu_ps(gx + x);
        const __m256 b = _mm256_loadu_ps(gy + x);
        _mm256_storeu_ps(xx + x, _mm256_mul_ps(a, a));
        _mm256_storeu_ps(xy + x, _mm256_mul_ps(a, b));
        _mm256_storeu_ps(yy + x, _mm256_mul_ps(b, b));
    }
    if (whole < width)
        patchKernelsPlain().products(gx + whole, gy + whole, width - whole, xx + whole, xy + whole, yy + whole);
}

// Computes determinant over trace of the matrix [xx xy; xy yy]. With xx = yy = 4, xy = 0 gives 16
// / 8 = 2, while xy = 4 gives 0 / 8 = 0.
FEATURES_TARGET_AVX2 void strengthAvx2(const float* xx, const float* xy, const float* yy, std::size_t width,
                                       float* out) {
    const std::size_t whole = width & ~static_cast<std::size_t>(7);
    const __m256 zero = _mm256_setzero_ps();
    for (std::size_t x = 0; x < whole; x += 8) {
        const __m256 a = _mm256_loadu_ps(xx + x);
        const __m256 b = _mm256_loadu_ps(xy + x);
        const __m256 c = _mm256_loadu_ps(yy + x);
        const __m256 trace = _mm256_add_ps(a, c);
        const __m256 det = _mm256_sub_ps(_mm256_mul_ps(a, c), _mm256_mul_ps(b, b));
        // Ordered compare: NaN traces give 0, as the plain test does.
        const __m256 positive = _mm256_cmp_ps(trace, zero, _CMP_GT_OQ);
        // The division runs in all eight lanes, also where the trace is 0. The compare mask is all
        // ones or all zeros per lane, so the AND turns whatever the division left there into 0.
        _mm256_storeu_ps(out + x, _mm256_and_ps(positive, _mm256_div_ps(det, trace)));
    }
    if (whole < width) patchKernelsPlain().strength(xx + whole, xy + whole, yy + whole, width - whole, out + whole);
}

// Returns the first index in [from, to) whose value is strictly above threshold, or to when there
// is none.
FEATURES_TARGET_AVX2 int nextAboveAvx2(const float* row, int from, int to, float threshold) {
    const __m256 limit = _mm256_set1_ps(threshold);
    for (; from + 8 <= to; from += 8) {
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(row + from), limit, _CMP_GT_OQ));
        // Bit 0 of the mask belongs to the lowest index, so the trailing zero count finds the
        // leftmost hit: from 16 with mask 00101000 returns 16 + 3 = 19. The count is undefined for
        // 0, hence the test first.
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return patchKernelsPlain().nextAbove(row, from, to, threshold);
}

// Finds the next pixel beyond the threshold that is strictly greater, or strictly smaller, than
// all eight neighbours. It reads columns from - 1 to to on the three rows, so both must be valid
// indices.
FEATURES_TARGET_AVX2 int nextExtremumAvx2(const float* up, const float* row, const float* down, int from, int to,
                                          float threshold) {
    const __m256 high = _mm256_set1_ps(threshold);
    const __m256 low = _mm256_set1_ps(-threshold);
    for (; from + 8 <= to; from += 8) {
        const __m256 c = _mm256_loadu_ps(row + from);
        const float* rows[3] = {up + from, row + from, down + from};
        __m256 above = _mm256_cmp_ps(c, high, _CMP_GT_OQ);
        __m256 below = _mm256_cmp_ps(c, low, _CMP_LT_OQ);
        for (const float* r : rows) {
            for (int dx = -1; dx <= 1; ++dx) {
                // The centre must be left out: a strict compare of a value with itself fails and
                // would clear every lane.
                if (r == row + from && dx == 0) continue;
                const __m256 n = _mm256_loadu_ps(r + dx);
                above = _mm256_and_ps(above, _mm256_cmp_ps(c, n, _CMP_GT_OQ));
                below = _mm256_and_ps(below, _mm256_cmp_ps(c, n, _CMP_LT_OQ));
            }
        }
        // Maxima and minima share one result, so the caller learns the position but not which kind
        // it is.
        const int mask = _mm256_movemask_ps(_mm256_or_ps(above, below));
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return patchKernelsPlain().nextExtremum(up, row, down, from, to, threshold);
}

}  // namespace

// Entries are filled by position and must follow the field order of PatchKernels. This function
// has no target attribute itself; calling the entries is what needs a CPU with AVX2.
const PatchKernels& patchKernelsAvx2() {
    static const PatchKernels kernels = {smoothAcrossAvx2, smoothDownAvx2, productsAvx2,
                                         strengthAvx2,     nextAboveAvx2,  nextExtremumAvx2};
    return kernels;
}

#else

// Keeps the symbol defined on other builds, so callers need no condition of their own.
const PatchKernels& patchKernelsAvx2() { return patchKernelsPlain(); }

#endif

}  // namespace features
