// The Harris row steps with AVX2, chosen at run time. Every function that uses the instructions
// carries the target attribute itself, so no AVX code can reach the plain path. Each lane is one
// output pixel and takes exactly the plain loop's operations in its order; products and sums stay
// separate instructions (the project builds without contraction). Ends of rows that do not fill a
// vector are handed to the plain steps.
#include "engine/pixels/byteQuotientsAvx2.h"
#include "engine/detect/internal/harrisRows.h"
#include "imagelib/convert.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>
#endif

namespace features {

#if FEATURES_X86_SIMD

namespace {

// min(hi, v) gives hi when v > hi and v otherwise, NaN included; max(lo, v) likewise.
FEATURES_TARGET_AVX2 __m128 clampToFloat4(__m256d sum) {
    const double highest = std::numeric_limits<float>::max();
    sum = _mm256_min_pd(_mm256_set1_pd(highest), sum);
    sum = _mm256_max_pd(_mm256_set1_pd(-highest), sum);
    return _mm256_cvtpd_ps(sum);
}

FEATURES_TARGET_AVX2 void grayAvx2(const float* rgb, float* gray, int width) {
    const __m256 w0 = _mm256_set1_ps(kGrayWeightBand0);
    const __m256 w1 = _mm256_set1_ps(kGrayWeightBand1);
    const __m256 w2 = _mm256_set1_ps(kGrayWeightBand2);
    const __m256 hi = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 lo = _mm256_set1_ps(-std::numeric_limits<float>::max());
    // Eight pixels span three vectors; two blends gather one band's lanes, a permute orders them.
    const __m256i order0 = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    const __m256i order1 = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i order2 = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const float* s = rgb + 3 * x;
        const __m256 r0 = _mm256_loadu_ps(s), r1 = _mm256_loadu_ps(s + 8), r2 = _mm256_loadu_ps(s + 16);
        const __m256 b0 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(r0, r1, 0x92), r2, 0x24), order0);
        const __m256 b1 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(r0, r1, 0x24), r2, 0x49), order1);
        const __m256 b2 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(r0, r1, 0x49), r2, 0x92), order2);
        __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w2, b2), _mm256_mul_ps(w1, b1)), _mm256_mul_ps(w0, b0));
        v = _mm256_max_ps(lo, _mm256_min_ps(hi, v));
        _mm256_storeu_ps(gray + x, v);
    }
    if (x < width) harrisRowKernelsPlain().gray(rgb + 3 * x, gray + x, width - x);
}

// Eight pixels' bytes are 24: one band's eight are gathered by a byte shuffle of the first 16 and
// one of the last 8. The sums of values from 0 to 1 need no clamp.
FEATURES_TARGET_AVX2 void grayFromBytesAvx2(const unsigned char* rgb, float* gray, int width) {
    const __m256 w0 = _mm256_set1_ps(kGrayWeightBand0);
    const __m256 w1 = _mm256_set1_ps(kGrayWeightBand1);
    const __m256 w2 = _mm256_set1_ps(kGrayWeightBand2);
    const char z = -1;  // a shuffle index that gives 0
    const __m128i first0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z);
    const __m128i first1 = _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z);
    const __m128i first2 = _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z);
    const __m128i last0 = _mm_setr_epi8(z, z, z, z, z, z, 2, 5, z, z, z, z, z, z, z, z);
    const __m128i last1 = _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, z, z, z, z, z, z, z, z);
    const __m128i last2 = _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, z, z, z, z, z, z, z, z);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const unsigned char* s = rgb + 3 * x;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        const __m256 b0 =
            byteQuotientsAvx2(_mm_or_si128(_mm_shuffle_epi8(first, first0), _mm_shuffle_epi8(last, last0)));
        const __m256 b1 =
            byteQuotientsAvx2(_mm_or_si128(_mm_shuffle_epi8(first, first1), _mm_shuffle_epi8(last, last1)));
        const __m256 b2 =
            byteQuotientsAvx2(_mm_or_si128(_mm_shuffle_epi8(first, first2), _mm_shuffle_epi8(last, last2)));
        const __m256 v =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w2, b2), _mm256_mul_ps(w1, b1)), _mm256_mul_ps(w0, b0));
        _mm256_storeu_ps(gray + x, v);
    }
    if (x < width) harrisRowKernelsPlain().grayFromBytes(rgb + 3 * x, gray + x, width - x);
}

// Four gray values from p, widened.
FEATURES_TARGET_AVX2 inline __attribute__((always_inline)) __m256d wide4(const float* p) {
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

// The standard Sobel sums of four pixels from the three rows at column x, in double precision,
// from the terms the AVX-512 step adds (see there why they give the plain loop's sums): the caller has
// made sure that no value is infinite, NaN or so large that twice it overflows the float range.
// A tap of weight 2 is one fused operation: twice a value is exact, so adding it rounds once,
// as the separate product and sum do.
FEATURES_TARGET_AVX2 inline __attribute__((always_inline)) void sobelOf4(const float* const rows[3], int x,
                                                                         __m256d& sumX, __m256d& sumY) {
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d aboveLeft = wide4(rows[0] + x - 1), above = wide4(rows[0] + x), aboveRight = wide4(rows[0] + x + 1);
    const __m256d left = wide4(rows[1] + x - 1), right = wide4(rows[1] + x + 1);
    const __m256d belowLeft = wide4(rows[2] + x - 1), below = wide4(rows[2] + x), belowRight = wide4(rows[2] + x + 1);
    __m256d sx = _mm256_sub_pd(_mm256_setzero_pd(), aboveLeft);
    sx = _mm256_fnmadd_pd(two, left, sx);
    sx = _mm256_sub_pd(sx, belowLeft);
    sx = _mm256_add_pd(sx, aboveRight);
    sx = _mm256_fmadd_pd(two, right, sx);
    sumX = _mm256_add_pd(sx, belowRight);
    __m256d sy = _mm256_sub_pd(_mm256_setzero_pd(), aboveLeft);
    sy = _mm256_add_pd(sy, belowLeft);
    sy = _mm256_fnmadd_pd(two, above, sy);
    sy = _mm256_fmadd_pd(two, below, sy);
    sy = _mm256_sub_pd(sy, aboveRight);
    sumY = _mm256_add_pd(sy, belowRight);
}

// Which Sobel sums the three gray rows allow, from the bits of the magnitudes of their values at
// columns -1 .. width (and up to seven zeros of the pad past it):
// - general: some value is 2^127 or larger, infinite or NaN (bits from 0x7f000000 on), which the
//   additions of sobelOf4 cannot take;
// - ordinary: sobelOf4;
// - exact: every sum and partial sum, in any order, is exact in double, so the sums may be taken
//   in the cheaper order of exactSobelRows. Let the largest magnitude have the biased exponent E
//   and the smallest nonzero one e (1 for subnormals): every value is a whole multiple of
//   2^(e - 150) and below 2^(E - 126), so every sum and partial sum (weights of 8 in all) is a
//   multiple below 2^(E - 123), at most 2^(E - e + 27) of them, exact in double when that is
//   within 2^53: E - e <= 26. And E <= 250, so that no sum reaches the float range's end.
enum class SobelRows { general, ordinary, exact };

FEATURES_TARGET_AVX2 SobelRows sobelRowsOf(const float* const rows[3], int width) {
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff), one = _mm256_set1_epi32(1);
    __m256i largest = _mm256_setzero_si256();
    // Magnitude bits less one: zero wraps to the largest unsigned value and drops out of the minimum.
    __m256i smallestLessOne = _mm256_set1_epi32(-1);
    for (int j = 0; j < 3; ++j) {
        for (int x = -1; x <= width; x += 8) {
            const __m256i bits =
                _mm256_and_si256(magnitude, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + x)));
            largest = _mm256_max_epu32(largest, bits);
            smallestLessOne = _mm256_min_epu32(smallestLessOne, _mm256_sub_epi32(bits, one));
        }
    }
    alignas(32) std::uint32_t high[8], low[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(high), largest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(low), smallestLessOne);
    std::uint32_t top = 0, bottom = 0xffffffff;
    for (int k = 0; k < 8; ++k) {
        top = high[k] > top ? high[k] : top;
        bottom = low[k] < bottom ? low[k] : bottom;
    }
    if (top >= 0x7f000000) return SobelRows::general;
    if (bottom == 0xffffffff) return SobelRows::exact;  // all zeros
    const int largestExponent = static_cast<int>(top >> 23);
    int smallestExponent = static_cast<int>((bottom + 1) >> 23);
    if (smallestExponent == 0) smallestExponent = 1;
    return largestExponent <= 250 && largestExponent - smallestExponent <= 26 ? SobelRows::exact : SobelRows::ordinary;
}

// The Sobel sums of rows sobelRowsOf finds exact, in two passes: first each column's vertical
// sums v = above + 2 at + below and d = below - above, kept in gx and gy themselves, then
// gx = v(x + 1) - v(x - 1) and gy = d(x - 1) + 2 d(x) + d(x + 1). Exact sums give the plain
// loop's values whatever the order, but for the sign of a zero: its sums never end at -0, and
// adding +0 turns -0 into +0 and leaves every other value as it is. No sum can leave the float
// range, so rounding to float is the clamp. Each result is stored one vector late, after the
// loads that still need the vertical sums it overwrites; the pads are zeros again afterwards.
FEATURES_TARGET_AVX2 void exactSobelRows(const float* const rows[3], double* gx, double* gy, int width) {
    const int end = (width + 3) & ~3;
    const __m256d two = _mm256_set1_pd(2.0), zero = _mm256_setzero_pd();
    for (int x = -1; x < end + 1; x += 4) {
        const __m256d above = wide4(rows[0] + x), at = wide4(rows[1] + x), below = wide4(rows[2] + x);
        _mm256_storeu_pd(gx + x, _mm256_add_pd(_mm256_fmadd_pd(two, at, above), below));
        _mm256_storeu_pd(gy + x, _mm256_sub_pd(below, above));
    }
    __m256d pendingX = zero, pendingY = zero;
    for (int x = 0; x < end; x += 4) {
        const __m256d left = _mm256_loadu_pd(gx + x - 1), right = _mm256_loadu_pd(gx + x + 1);
        const __m256d before = _mm256_loadu_pd(gy + x - 1), here = _mm256_loadu_pd(gy + x);
        const __m256d after = _mm256_loadu_pd(gy + x + 1);
        const __m256d sumX = _mm256_add_pd(_mm256_sub_pd(right, left), zero);
        const __m256d sumY = _mm256_add_pd(_mm256_add_pd(_mm256_fmadd_pd(two, here, before), after), zero);
        if (x > 0) {
            _mm256_storeu_pd(gx + x - 4, pendingX);
            _mm256_storeu_pd(gy + x - 4, pendingY);
        }
        pendingX = _mm256_cvtps_pd(_mm256_cvtpd_ps(sumX));
        pendingY = _mm256_cvtps_pd(_mm256_cvtpd_ps(sumY));
    }
    _mm256_storeu_pd(gx + end - 4, pendingX);
    _mm256_storeu_pd(gy + end - 4, pendingY);
    gx[-1] = gy[-1] = 0.0;
    for (int x = width; x < end + 4; ++x) gx[x] = gy[x] = 0.0;
}

FEATURES_TARGET_AVX2 void gradientsAvx2(const float* const rows[3], double* gx, double* gy, int width,
                                        const HarrisWeights& w) {
    static const bool sobel = standardSobel(w);
    const SobelRows kind = sobel ? sobelRowsOf(rows, width) : SobelRows::general;
    if (kind == SobelRows::exact) return exactSobelRows(rows, gx, gy, width);
    const bool ordinary = kind == SobelRows::ordinary;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256d xLow = _mm256_setzero_pd(), xHigh = _mm256_setzero_pd();
        __m256d yLow = _mm256_setzero_pd(), yHigh = _mm256_setzero_pd();
        if (ordinary) {
            sobelOf4(rows, x, xLow, yLow);
            sobelOf4(rows, x + 4, xHigh, yHigh);
        } else {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const __m256 s = _mm256_loadu_ps(rows[j] + x + i - 1);
                    const __m256 px = _mm256_mul_ps(_mm256_set1_ps(w.sobelX[i * 3 + j]), s);
                    const __m256 py = _mm256_mul_ps(_mm256_set1_ps(w.sobelY[i * 3 + j]), s);
                    xLow = _mm256_add_pd(xLow, _mm256_cvtps_pd(_mm256_castps256_ps128(px)));
                    xHigh = _mm256_add_pd(xHigh, _mm256_cvtps_pd(_mm256_extractf128_ps(px, 1)));
                    yLow = _mm256_add_pd(yLow, _mm256_cvtps_pd(_mm256_castps256_ps128(py)));
                    yHigh = _mm256_add_pd(yHigh, _mm256_cvtps_pd(_mm256_extractf128_ps(py, 1)));
                }
            }
        }
        _mm256_storeu_pd(gx + x, _mm256_cvtps_pd(clampToFloat4(xLow)));
        _mm256_storeu_pd(gx + x + 4, _mm256_cvtps_pd(clampToFloat4(xHigh)));
        _mm256_storeu_pd(gy + x, _mm256_cvtps_pd(clampToFloat4(yLow)));
        _mm256_storeu_pd(gy + x + 4, _mm256_cvtps_pd(clampToFloat4(yHigh)));
    }
    if (x < width) {
        const float* rest[3] = {rows[0] + x, rows[1] + x, rows[2] + x};
        harrisRowKernelsPlain().gradients(rest, gx + x, gy + x, width - x, w);
    }
}

// trace != 0 holds for NaN too, as in the plain loop.
FEATURES_TARGET_AVX2 __m128 strengthOf4(__m256d a, __m256d b, __m256d d) {
    const __m256d det = _mm256_sub_pd(_mm256_mul_pd(a, d), _mm256_mul_pd(b, b));
    const __m256d trace = _mm256_add_pd(a, d);
    const __m256d nonzero = _mm256_cmp_pd(trace, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    return _mm256_cvtpd_ps(_mm256_and_pd(nonzero, _mm256_div_pd(det, trace)));
}

struct Sums {
    __m256d a, b, d;
};

FEATURES_TARGET_AVX2 Sums termsOf(double weight, __m256d ga, __m256d gb) {
    const __m256d w = _mm256_set1_pd(weight);
    const __m256d wa = _mm256_mul_pd(w, ga);
    return {_mm256_mul_pd(wa, ga), _mm256_mul_pd(wa, gb), _mm256_mul_pd(_mm256_mul_pd(w, gb), gb)};
}

FEATURES_TARGET_AVX2 void add(Sums& sum, const Sums& terms) {
    sum.a = _mm256_add_pd(sum.a, terms.a);
    sum.b = _mm256_add_pd(sum.b, terms.b);
    sum.d = _mm256_add_pd(sum.d, terms.d);
}

FEATURES_TARGET_AVX2 Sums loadSums(const StrengthSums& sums, int x) {
    return {_mm256_loadu_pd(sums.a + x), _mm256_loadu_pd(sums.b + x), _mm256_loadu_pd(sums.d + x)};
}

FEATURES_TARGET_AVX2 void storeSums(const StrengthSums& sums, int x, const Sums& sum) {
    _mm256_storeu_pd(sums.a + x, sum.a);
    _mm256_storeu_pd(sums.b + x, sum.b);
    _mm256_storeu_pd(sums.d + x, sum.d);
}

// Lanes 2, 3 of `at` and lanes 0, 1 of `next`: the terms two columns on from those of `at`.
FEATURES_TARGET_AVX2 inline Sums twoColumnsOn(const Sums& at, const Sums& next) {
    return {_mm256_permute2f128_pd(at.a, next.a, 0x21), _mm256_permute2f128_pd(at.b, next.b, 0x21),
            _mm256_permute2f128_pd(at.d, next.d, 0x21)};
}

// Adds one window row's terms along the gradient row to the sums of one output row, target, or of
// two (twoRows), target and otherTarget: those of target start from zero where startsAtZero (an
// output row taking its first gradient row), the others from their stored sums. The window row's
// columns dx and 4 - dx hold the same weights, and a term is the same operations on the same
// gradients wherever its weight is met, so terms are shared instead of made again: column 4's at
// columns x .. x + 3 is column 0's at x + 4 .. x + 7, carried to the next vector, and column 3's
// is half column 1's at x and half column 1's at x + 4, made for the next vector. Two fifths
// fewer multiplications, for a lane permutation per sum.
template <bool twoRows, bool startsAtZero>
FEATURES_TARGET_AVX2 inline __attribute__((always_inline)) void addWindowRow(const double* gx, const double* gy,
                                                                             const double* weight, StrengthSums target,
                                                                             StrengthSums otherTarget, int length) {
    // Named sums, not an array of them: the compiler keeps these in registers.
    Sums edge = termsOf(weight[0], _mm256_loadu_pd(gx - 2), _mm256_loadu_pd(gy - 2));
    Sums inner = termsOf(weight[1], _mm256_loadu_pd(gx - 1), _mm256_loadu_pd(gy - 1));
    for (int x = 0; x < length; x += 4) {
        const double* a = gx + x - 2;
        const double* b = gy + x - 2;
        Sums one =
            startsAtZero ? Sums{_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()} : loadSums(target, x);
        Sums other = twoRows ? loadSums(otherTarget, x) : one;
        add(one, edge);
        if (twoRows) add(other, edge);
        add(one, inner);
        if (twoRows) add(other, inner);
        const Sums centre = termsOf(weight[2], _mm256_loadu_pd(a + 2), _mm256_loadu_pd(b + 2));
        add(one, centre);
        if (twoRows) add(other, centre);
        const Sums nextInner = termsOf(weight[1], _mm256_loadu_pd(a + 5), _mm256_loadu_pd(b + 5));
        const Sums right = twoColumnsOn(inner, nextInner);
        add(one, right);
        if (twoRows) add(other, right);
        edge = termsOf(weight[4], _mm256_loadu_pd(a + 4), _mm256_loadu_pd(b + 4));
        add(one, edge);
        if (twoRows) add(other, edge);
        inner = nextInner;
        storeSums(target, x, one);
        if (twoRows) storeSums(otherTarget, x, other);
    }
}

// The window's rows dy and 4 - dy hold the same weights: a term is made once for the two output
// rows that take this gradient row as those window rows (as in the AVX-512 step), and its columns
// dx and 4 - dx too (see addWindowRow). Each pair of window rows is a pass of its own over the
// row, which loads the gradients again: one pass's sums and terms fit in the sixteen registers,
// and measured faster than the three passes taken together at each column. The finished row's
// strength is a loop of its own, so that its division does not hold up the sums.
FEATURES_TARGET_AVX2 void strengthStepAvx2(const double* gx, const double* gy, const StrengthSums sums[5], float* out,
                                           int width, const HarrisWeights& w) {
    static const bool symmetric = symmetricWindowRows(w) && symmetricWindowColumns(w);
    if (!symmetric) return harrisRowKernelsPlain().strengthStep(gx, gy, sums, out, width, w);
    // Copied, so that the stores through them need not be taken to change them.
    const StrengthSums s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3], s4 = sums[4];
    double window[15];
    for (int k = 0; k < 15; ++k) window[k] = w.window[k];
    const int length = strengthSumsLength(width);
    // Window rows 0 and 4: output row r + 2 starts, output row r - 2 is finished.
    addWindowRow<true, true>(gx, gy, window, s0, s4, length);
    // Window rows 1 and 3.
    addWindowRow<true, false>(gx, gy, window + 5, s1, s3, length);
    // Window row 2 (one output row: the second target goes unused).
    addWindowRow<false, false>(gx, gy, window + 10, s2, s2, length);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const Sums last = loadSums(s4, x);
        _mm_storeu_ps(out + x, strengthOf4(last.a, last.b, last.d));
    }
    if (x < width) {
        const Sums last = loadSums(s4, x);
        alignas(16) float values[4];
        _mm_store_ps(values, strengthOf4(last.a, last.b, last.d));
        for (int k = 0; x + k < width; ++k) out[x + k] = values[k];
    }
}

// floor(255 v + 0.5) with a separate multiply and add, then 0 unless above 0 (NaN too), 255
// unless below 255, else the whole number itself.
FEATURES_TARGET_AVX2 void bytesAvx2(const float* row, unsigned char* out, int width) {
    const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 v = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(scale, _mm256_loadu_ps(row + x)), half));
        const __m256 positive = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);
        const __m256 belowFull = _mm256_cmp_ps(v, scale, _CMP_LT_OQ);
        const __m256 clamped = _mm256_and_ps(positive, _mm256_blendv_ps(scale, v, belowFull));
        // Whole numbers 0 to 255: the saturating packs keep them as they are, in lane order.
        const __m256i whole = _mm256_cvttps_epi32(clamped);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
    if (x < width) harrisRowKernelsPlain().bytes(row + x, out + x, width - x);
}

// max(n, largest) gives largest when n is NaN, so NaN neighbours drop out, as they never count.
// The loops over the window are unrolled: the build does not unroll them, and their branches cost more
// than the maxima.
FEATURES_TARGET_AVX2 void rowMaxAvx2(const float* row, float* rowMax, int width) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 largest = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
#pragma GCC unroll 6
        for (int dx = -3; dx <= 2; ++dx) largest = _mm256_max_ps(_mm256_loadu_ps(row + x + dx), largest);
        _mm256_storeu_ps(rowMax + x, largest);
    }
    if (x < width) harrisRowKernelsPlain().rowMax(row + x, rowMax + x, width - x);
}

// For each 8-bit lane mask, eight bytes: 255 where the mask has the lane's bit, else 0 (byte k in
// memory is lane k).
struct LaneBytes {
    std::uint64_t of[256];
};

constexpr LaneBytes laneBytes() {
    LaneBytes bytes{};
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned lane = 0; lane < 8; ++lane)
            if (mask >> lane & 1) bytes.of[mask] |= std::uint64_t(0xff) << (8 * lane);
    return bytes;
}

constexpr LaneBytes kLaneBytes = laneBytes();

// Comparing the floats equals comparing them widened; minus infinity outside never counts, and
// a NaN candidate, which nothing is >=, is always a maximum.
FEATURES_TARGET_AVX2 void maximaAvx2(const float* row, const float* const rowMaxes[5], unsigned char* out, int width,
                                     const HarrisWeights& w) {
    const __m256 threshold = _mm256_set1_ps(w.strengthThreshold);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 v = _mm256_loadu_ps(row + x);
        // Candidates are the pixels not below the threshold, NaN included.
        int isMaximum = _mm256_movemask_ps(_mm256_cmp_ps(v, threshold, _CMP_NLT_UQ));
        if (isMaximum) {
            // The largest neighbour that is not NaN (none is ever >= v); a maximum is not below it.
            __m256 largest = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
#pragma GCC unroll 6
            for (int dx = -3; dx <= 2; ++dx)
                if (dx != 0) largest = _mm256_max_ps(_mm256_loadu_ps(row + x + dx), largest);
#pragma GCC unroll 5
            for (int k = 0; k < 5; ++k) largest = _mm256_max_ps(_mm256_loadu_ps(rowMaxes[k] + x), largest);
            isMaximum &= _mm256_movemask_ps(_mm256_cmp_ps(largest, v, _CMP_NGE_UQ));
        }
        std::memcpy(out + x, &kLaneBytes.of[isMaximum], 8);
    }
    if (x < width) {
        const float* rest[5] = {rowMaxes[0] + x, rowMaxes[1] + x, rowMaxes[2] + x, rowMaxes[3] + x, rowMaxes[4] + x};
        harrisRowKernelsPlain().maxima(row + x, rest, out + x, width - x, w);
    }
}

FEATURES_TARGET_AVX2 float orientationAvx2(const float* const rows[9], int x, const HarrisWeights& w) {
    // Smoothed rows y - 1 .. y + 1 at columns x - 1 .. x + 2 (the last lane unused).
    // Three named sums, kept in registers (see the AVX-512 step).
    __m256d sum0 = _mm256_setzero_pd(), sum1 = _mm256_setzero_pd(), sum2 = _mm256_setzero_pd();
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            const __m128 weight = _mm_set1_ps(w.gauss[i * 7 + j]);
            sum0 = _mm256_add_pd(sum0, _mm256_cvtps_pd(_mm_mul_ps(weight, _mm_loadu_ps(rows[j] + x - 4 + i))));
            sum1 = _mm256_add_pd(sum1, _mm256_cvtps_pd(_mm_mul_ps(weight, _mm_loadu_ps(rows[j + 1] + x - 4 + i))));
            sum2 = _mm256_add_pd(sum2, _mm256_cvtps_pd(_mm_mul_ps(weight, _mm_loadu_ps(rows[j + 2] + x - 4 + i))));
        }
    }
    float blurred[3][4];
    _mm_storeu_ps(blurred[0], clampToFloat4(sum0));
    _mm_storeu_ps(blurred[1], clampToFloat4(sum1));
    _mm_storeu_ps(blurred[2], clampToFloat4(sum2));
    return orientationFromBlurred(blurred, w);
}

FEATURES_TARGET_AVX2 void orientationsAvx2(const float* const rows[9], const int* xs, int count, float* out,
                                           const HarrisWeights& w) {
    for (int k = 0; k < count; ++k) out[k] = orientationAvx2(rows, xs[k], w);
}

}  // namespace

const HarrisRowKernels& harrisRowKernelsAvx2() {
    static const HarrisRowKernels kernels = {grayAvx2,         grayFromBytesAvx2, gradientsAvx2,
                                             strengthStepAvx2, bytesAvx2,         rowMaxAvx2,
                                             maximaAvx2,       orientationAvx2,   orientationsAvx2};
    return kernels;
}

#else

const HarrisRowKernels& harrisRowKernelsAvx2() { return harrisRowKernelsPlain(); }

#endif

}  // namespace features
