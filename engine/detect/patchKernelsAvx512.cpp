// The oriented patch detector's row steps with AVX-512, chosen at run time. Every function that
// uses the instructions carries the target attribute itself. Each lane is one output pixel with
// the plain loop's operations in its order; products and sums stay separate instructions. Row
// ends that do not fill a vector go to the plain steps.
#include "engine/detect/internal/patchKernels.h"
#include "support/avx512Code.h"

namespace features {

#if FEATURES_X86_SIMD

namespace {

// Convolves one row with a symmetric kernel given as its centre weight half[0] and one weight per
// distance up to `radius`. The row needs `radius` readable pixels before c[0] and after its last
// pixel, as no border case is handled here.
FEATURES_TARGET_AVX512 void smoothAcrossAvx512(const float* c, std::size_t width, const float* half, int radius,
                                               float* out) {
    // The width rounded down to a multiple of 16: 37 gives 32, leaving 5 pixels for the tail.
    const std::size_t whole = width & ~static_cast<std::size_t>(15);
    for (std::size_t x = 0; x < whole; x += 16) {
        __m512 sum = _mm512_mul_ps(_mm512_set1_ps(half[0]), _mm512_loadu_ps(c + x));
        for (int i = 1; i <= radius; ++i) {
            const __m512 pair = _mm512_add_ps(_mm512_loadu_ps(c + x - i), _mm512_loadu_ps(c + x + i));
            sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_set1_ps(half[i]), pair));
        }
        // `out` must not overlap the input row: the next block still reads up to `radius` pixels
        // to the left of its start.
        _mm512_storeu_ps(out + x, sum);
    }
    // Passing c + whole keeps the tail's left neighbours in place, since they are the source
    // pixels just before it.
    if (whole < width) patchKernelsPlain().smoothAcross(c + whole, width - whole, half, radius, out + whole);
}

// The same folded kernel down the columns. `rows` holds 2 * radius + 1 pointers with the output's
// own row in the middle; each row needs just `width` values, without side margins.
FEATURES_TARGET_AVX512 void smoothDownAvx512(const float* const* rows, std::size_t width, const float* half, int radius,
                                             float* out) {
    const std::size_t whole = width & ~static_cast<std::size_t>(15);
    const float* centre = rows[radius];
    for (std::size_t x = 0; x < whole; x += 16) {
        __m512 sum = _mm512_mul_ps(_mm512_set1_ps(half[0]), _mm512_loadu_ps(centre + x));
        for (int i = 1; i <= radius; ++i) {
            const __m512 pair =
                _mm512_add_ps(_mm512_loadu_ps(rows[radius - i] + x), _mm512_loadu_ps(rows[radius + i] + x));
            sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_set1_ps(half[i]), pair));
        }
        _mm512_storeu_ps(out + x, sum);
    }
    // The tail is computed in place because handing it on would take a second table of row
    // pointers, each moved by `whole`.
    for (std::size_t x = whole; x < width; ++x) {
        float sum = half[0] * centre[x];
        for (int i = 1; i <= radius; ++i) sum += half[i] * (rows[radius - i][x] + rows[radius + i][x]);
        out[x] = sum;
    }
}

// The three distinct entries of the structure tensor per pixel, before any smoothing.
FEATURES_TARGET_AVX512 void productsAvx512(const float* gx, const float* gy, std::size_t width, float* xx, float* xy,
                                           float* yy) {
    const std::size_t whole = width & ~static_cast<std::size_t>(15);
    for (std::size_t x = 0; x < whole; x += 16) {
        const __m512 a = _mm512_loadu_ps(gx + x);
        const __m512 b = _mm512_loadu_ps(gy + x);
        _mm512_storeu_ps(xx + x, _mm512_mul_ps(a, a));
        _mm512_storeu_ps(xy + x, _mm512_mul_ps(a, b));
        _mm512_storeu_ps(yy + x, _mm512_mul_ps(b, b));
    }
    if (whole < width)
        patchKernelsPlain().products(gx + whole, gy + whole, width - whole, xx + whole, xy + whole, yy + whole);
}

// Determinant over trace per pixel: xx = 4, xy = 1, yy = 2 gives 7 / 6, about 1.17.
FEATURES_TARGET_AVX512 void strengthAvx512(const float* xx, const float* xy, const float* yy, std::size_t width,
                                           float* out) {
    const std::size_t whole = width & ~static_cast<std::size_t>(15);
    const __m512 zero = _mm512_setzero_ps();
    for (std::size_t x = 0; x < whole; x += 16) {
        const __m512 a = _mm512_loadu_ps(xx + x);
        const __m512 b = _mm512_loadu_ps(xy + x);
        const __m512 c = _mm512_loadu_ps(yy + x);
        const __m512 trace = _mm512_add_ps(a, c);
        const __m512 det = _mm512_sub_ps(_mm512_mul_ps(a, c), _mm512_mul_ps(b, b));
        // Ordered compare: NaN traces give 0, as the plain test does.
        const __mmask16 positive = _mm512_cmp_ps_mask(trace, zero, _CMP_GT_OQ);
        // The division runs in all lanes, so a flat pixel yields 0 / 0 there; the mask then
        // replaces it with 0.
        _mm512_storeu_ps(out + x, _mm512_maskz_mov_ps(positive, _mm512_div_ps(det, trace)));
    }
    if (whole < width) patchKernelsPlain().strength(xx + whole, xy + whole, yy + whole, width - whole, out + whole);
}

// Finds the first pixel from `from` on that is strictly above the threshold. Blocks go left to
// right and the lowest set bit is the leftmost lane: from = 32 with mask 0b101000 returns 35.
FEATURES_TARGET_AVX512 int nextAboveAvx512(const float* row, int from, int to, float threshold) {
    const __m512 limit = _mm512_set1_ps(threshold);
    for (; from + 16 <= to; from += 16) {
        const unsigned mask = _mm512_cmp_ps_mask(_mm512_loadu_ps(row + from), limit, _CMP_GT_OQ);
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    }
    // `from` has moved past the blocks without a hit, so fewer than 16 pixels remain, and the
    // plain step also decides what is returned when nothing is found.
    return patchKernelsPlain().nextAbove(row, from, to, threshold);
}

// Finds the next pixel beyond the threshold in size and strictly above, or strictly below, its
// eight neighbours in the three rows. Each row is read from index from - 1 up to and including
// `to`, so the caller must keep the range one pixel inside the row.
FEATURES_TARGET_AVX512 int nextExtremumAvx512(const float* up, const float* row, const float* down, int from, int to,
                                              float threshold) {
    const __m512 high = _mm512_set1_ps(threshold);
    const __m512 low = _mm512_set1_ps(-threshold);
    for (; from + 16 <= to; from += 16) {
        const __m512 c = _mm512_loadu_ps(row + from);
        const float* rows[3] = {up + from, row + from, down + from};
        __mmask16 above = _mm512_cmp_ps_mask(c, high, _CMP_GT_OQ);
        __mmask16 below = _mm512_cmp_ps_mask(c, low, _CMP_LT_OQ);
        for (const float* r : rows) {
            for (int dx = -1; dx <= 1; ++dx) {
                // Compared with itself the centre would fail both strict tests and clear every
                // lane.
                if (r == row + from && dx == 0) continue;
                const __m512 n = _mm512_loadu_ps(r + dx);
                // The masked compare keeps a lane only if it was still set, so the masks gather
                // all tests; a neighbour of equal value rules the pixel out.
                above = _mm512_mask_cmp_ps_mask(above, c, n, _CMP_GT_OQ);
                below = _mm512_mask_cmp_ps_mask(below, c, n, _CMP_LT_OQ);
            }
        }
        // Maxima and minima are merged here, so the returned index does not tell which kind was
        // found.
        const unsigned mask = static_cast<unsigned>(above | below);
        if (mask != 0) return from + __builtin_ctz(mask);
    }
    return patchKernelsPlain().nextExtremum(up, row, down, from, to, threshold);
}

}  // namespace

// The entries must stay in the order of the fields of PatchKernels. Calling them needs a processor
// with AVX-512, which is not tested here.
const PatchKernels& patchKernelsAvx512() {
    static const PatchKernels kernels = {smoothAcrossAvx512, smoothDownAvx512, productsAvx512,
                                         strengthAvx512,     nextAboveAvx512,  nextExtremumAvx512};
    return kernels;
}

#else

// Builds without the x86 code get the plain table, so callers need no condition of their own.
const PatchKernels& patchKernelsAvx512() { return patchKernelsPlain(); }

#endif

}  // namespace features
