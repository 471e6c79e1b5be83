// The Harris row steps with AVX-512 (F, DQ, BW, VL), chosen at run time. Every function that uses
// the instructions carries the target attribute itself, so no AVX-512 code can reach another
// path. Each lane is one output pixel and takes exactly the plain loop's operations in its order;
// products and sums stay separate instructions (the project builds without contraction). Ends of
// rows are done with masked loads and stores, never touching memory outside the row and its pad.
#include "engine/detect/internal/harrisRows.h"
#include "imagelib/convert.h"
#include "support/avx512Code.h"

#if FEATURES_X86_SIMD
#include <algorithm>
#include <cmath>
#include <limits>
#endif

namespace features {

#if FEATURES_X86_SIMD

namespace {

FEATURES_TARGET_AVX512 __mmask16 firstLanes16(int count) {
    return count >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << (count > 0 ? count : 0)) - 1);
}

// min(hi, v) gives hi when v > hi and v otherwise, NaN included; max(lo, v) likewise.
FEATURES_TARGET_AVX512 __m256 clampToFloat8(__m512d sum) {
    const double highest = std::numeric_limits<float>::max();
    sum = _mm512_min_pd(_mm512_set1_pd(highest), sum);
    sum = _mm512_max_pd(_mm512_set1_pd(-highest), sum);
    return _mm512_cvtpd_ps(sum);
}

// Permutations that gather one band of sixteen interleaved pixels held in three vectors: lane i
// takes element 3 i + band, from the first two vectors by `low`, then from the third by `high`.
struct BandIndex {
    int low[16];
    int high[16];
    unsigned fromThird;
};

constexpr BandIndex bandIndex(int band) {
    BandIndex index{};
    for (int i = 0; i < 16; ++i) {
        const int k = 3 * i + band;
        index.low[i] = k & 31;
        index.high[i] = k & 15;
        if (k >= 32) index.fromThird |= 1u << i;
    }
    return index;
}

constexpr BandIndex kBandIndex[3] = {bandIndex(0), bandIndex(1), bandIndex(2)};

FEATURES_TARGET_AVX512 __m512 bandOf16(__m512 r0, __m512 r1, __m512 r2, const BandIndex& index) {
    const __m512 firstTwo = _mm512_permutex2var_ps(r0, _mm512_loadu_si512(index.low), r1);
    return _mm512_mask_permutexvar_ps(firstTwo, static_cast<__mmask16>(index.fromThird), _mm512_loadu_si512(index.high),
                                      r2);
}

FEATURES_TARGET_AVX512 void grayAvx512(const float* rgb, float* gray, int width) {
    const __m512 w0 = _mm512_set1_ps(kGrayWeightBand0);
    const __m512 w1 = _mm512_set1_ps(kGrayWeightBand1);
    const __m512 w2 = _mm512_set1_ps(kGrayWeightBand2);
    const __m512 hi = _mm512_set1_ps(std::numeric_limits<float>::max());
    const __m512 lo = _mm512_set1_ps(-std::numeric_limits<float>::max());
    for (int x = 0; x < width; x += 16) {
        const int elements = 3 * (width - x);
        const float* s = rgb + 3 * x;
        const __m512 r0 = _mm512_maskz_loadu_ps(firstLanes16(elements), s);
        const __m512 r1 = _mm512_maskz_loadu_ps(firstLanes16(elements - 16), s + 16);
        const __m512 r2 = _mm512_maskz_loadu_ps(firstLanes16(elements - 32), s + 32);
        const __m512 b0 = bandOf16(r0, r1, r2, kBandIndex[0]), b1 = bandOf16(r0, r1, r2, kBandIndex[1]),
                     b2 = bandOf16(r0, r1, r2, kBandIndex[2]);
        __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(w2, b2), _mm512_mul_ps(w1, b1)), _mm512_mul_ps(w0, b0));
        v = _mm512_max_ps(lo, _mm512_min_ps(hi, v));
        _mm512_mask_storeu_ps(gray + x, firstLanes16(width - x), v);
    }
}

// Eight gray values from p, widened.
FEATURES_TARGET_AVX512 inline __attribute__((always_inline)) __m512d wide8(const float* p) {
    return _mm512_cvtps_pd(_mm256_loadu_ps(p));
}

// The standard Sobel sums of eight pixels from the three rows at column x, in double precision:
// a weight of +-1 or +-2 times a float is exact in float as in double, unless 2 s overflows the
// float range, and the caller has made sure that no value is that large, infinite or NaN. So
// each term is the product the float multiplication gives, widened; a weight of -1 is a
// subtraction, as adding -s is subtracting s. The zero taps add +0 and are left out.
FEATURES_TARGET_AVX512 inline __attribute__((always_inline)) void sobelOf8(const float* const rows[3], int x,
                                                                           __m512d& sumX, __m512d& sumY) {
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d aboveLeft = wide8(rows[0] + x - 1), above = wide8(rows[0] + x), aboveRight = wide8(rows[0] + x + 1);
    const __m512d left = wide8(rows[1] + x - 1), right = wide8(rows[1] + x + 1);
    const __m512d belowLeft = wide8(rows[2] + x - 1), below = wide8(rows[2] + x), belowRight = wide8(rows[2] + x + 1);
    __m512d sx = _mm512_sub_pd(_mm512_setzero_pd(), aboveLeft);
    sx = _mm512_sub_pd(sx, _mm512_mul_pd(two, left));
    sx = _mm512_sub_pd(sx, belowLeft);
    sx = _mm512_add_pd(sx, aboveRight);
    sx = _mm512_add_pd(sx, _mm512_mul_pd(two, right));
    sumX = _mm512_add_pd(sx, belowRight);
    __m512d sy = _mm512_sub_pd(_mm512_setzero_pd(), aboveLeft);
    sy = _mm512_add_pd(sy, belowLeft);
    sy = _mm512_sub_pd(sy, _mm512_mul_pd(two, above));
    sy = _mm512_add_pd(sy, _mm512_mul_pd(two, below));
    sy = _mm512_sub_pd(sy, aboveRight);
    sumY = _mm512_add_pd(sy, belowRight);
}

// Whether every value of the three rows from column x - 1 to x + 16 is below 2^127 in size (so
// finite, and not NaN).
FEATURES_TARGET_AVX512 inline __attribute__((always_inline)) bool ordinaryValues(const float* const rows[3], int x) {
    const __m512 limit = _mm512_set1_ps(0x1p127f);
    __mmask16 large = 0;
    for (int j = 0; j < 3; ++j) {
        large |= _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_loadu_ps(rows[j] + x - 1)), limit, _CMP_NLT_UQ);
        large |= _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_loadu_ps(rows[j] + x + 1)), limit, _CMP_NLT_UQ);
    }
    return large == 0;
}

// Blocks that ordinaryValues passes take sobelOf8. The others (and other weights) take all nine
// taps in the plain loop's order, zero taps included: 0 times an infinity is the processor's
// default NaN, whose sign bit is set, and which NaN a sum ends with depends on which taps give
// NaNs and in what order, so only the plain loop's operations in its order give its bits.
FEATURES_TARGET_AVX512 void gradientsAvx512(const float* const rows[3], double* gx, double* gy, int width,
                                            const HarrisWeights& w) {
    static const bool sobel = standardSobel(w);
    for (int x = 0; x < width; x += 16) {
        const __mmask16 lanes = firstLanes16(width - x);
        const __mmask8 low = static_cast<__mmask8>(lanes), high = static_cast<__mmask8>(lanes >> 8);
        __m512d xLow = _mm512_setzero_pd(), xHigh = _mm512_setzero_pd();
        __m512d yLow = _mm512_setzero_pd(), yHigh = _mm512_setzero_pd();
        if (sobel && ordinaryValues(rows, x)) {
            sobelOf8(rows, x, xLow, yLow);
            sobelOf8(rows, x + 8, xHigh, yHigh);
        } else {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const __m512 s = _mm512_loadu_ps(rows[j] + x + i - 1);
                    const __m512 px = _mm512_mul_ps(_mm512_set1_ps(w.sobelX[i * 3 + j]), s);
                    const __m512 py = _mm512_mul_ps(_mm512_set1_ps(w.sobelY[i * 3 + j]), s);
                    xLow = _mm512_add_pd(xLow, _mm512_cvtps_pd(_mm512_castps512_ps256(px)));
                    xHigh = _mm512_add_pd(xHigh, _mm512_cvtps_pd(_mm512_extractf32x8_ps(px, 1)));
                    yLow = _mm512_add_pd(yLow, _mm512_cvtps_pd(_mm512_castps512_ps256(py)));
                    yHigh = _mm512_add_pd(yHigh, _mm512_cvtps_pd(_mm512_extractf32x8_ps(py, 1)));
                }
            }
        }
        _mm512_mask_storeu_pd(gx + x, low, _mm512_cvtps_pd(clampToFloat8(xLow)));
        _mm512_mask_storeu_pd(gx + x + 8, high, _mm512_cvtps_pd(clampToFloat8(xHigh)));
        _mm512_mask_storeu_pd(gy + x, low, _mm512_cvtps_pd(clampToFloat8(yLow)));
        _mm512_mask_storeu_pd(gy + x + 8, high, _mm512_cvtps_pd(clampToFloat8(yHigh)));
    }
}

// trace != 0 holds for NaN too, as in the plain loop.
FEATURES_TARGET_AVX512 __m256 strengthOf8(__m512d a, __m512d b, __m512d d) {
    const __m512d det = _mm512_sub_pd(_mm512_mul_pd(a, d), _mm512_mul_pd(b, b));
    const __m512d trace = _mm512_add_pd(a, d);
    const __mmask8 nonzero = _mm512_cmp_pd_mask(trace, _mm512_setzero_pd(), _CMP_NEQ_UQ);
    return _mm512_cvtpd_ps(_mm512_maskz_div_pd(nonzero, det, trace));
}

// Lanes shift .. shift + 7 of the sixteen in low, high.
template <int shift>
FEATURES_TARGET_AVX512 __m512d shifted(__m512d low, __m512d high) {
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(high), _mm512_castpd_si512(low), shift));
}

struct Terms {
    __m512d a, b, d;
};

FEATURES_TARGET_AVX512 Terms termsOf(double weight, __m512d ga, __m512d gb) {
    const __m512d w = _mm512_set1_pd(weight);
    const __m512d wa = _mm512_mul_pd(w, ga);
    return {_mm512_mul_pd(wa, ga), _mm512_mul_pd(wa, gb), _mm512_mul_pd(_mm512_mul_pd(w, gb), gb)};
}

FEATURES_TARGET_AVX512 void add(Terms& sum, const Terms& terms) {
    sum.a = _mm512_add_pd(sum.a, terms.a);
    sum.b = _mm512_add_pd(sum.b, terms.b);
    sum.d = _mm512_add_pd(sum.d, terms.d);
}

FEATURES_TARGET_AVX512 Terms loadSums(const StrengthSums& sums, int x) {
    return {_mm512_loadu_pd(sums.a + x), _mm512_loadu_pd(sums.b + x), _mm512_loadu_pd(sums.d + x)};
}

FEATURES_TARGET_AVX512 void storeSums(const StrengthSums& sums, int x, const Terms& sum) {
    _mm512_storeu_pd(sums.a + x, sum.a);
    _mm512_storeu_pd(sums.b + x, sum.b);
    _mm512_storeu_pd(sums.d + x, sum.d);
}

// The window's rows dy and 4 - dy hold the same weights, so a gradient row gives the same terms
// to the output rows two and four rows apart that take it as those window rows: each term is made
// once and added to both sums, each sum still taking exactly the plain step's terms in its order.
FEATURES_TARGET_AVX512 void strengthStepAvx512(const double* gx, const double* gy, const StrengthSums sums[5],
                                               float* out, int width, const HarrisWeights& w) {
    static const bool symmetric = symmetricWindowRows(w);
    if (!symmetric) return harrisRowKernelsPlain().strengthStep(gx, gy, sums, out, width, w);
    // Copied, so that the stores through them need not be taken to change them.
    const StrengthSums s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3], s4 = sums[4];
    double window[15];
    for (int k = 0; k < 15; ++k) window[k] = w.window[k];
    const int length = strengthSumsLength(width);
    for (int x = 0; x < length; x += 8) {
        const __m512d aBefore = _mm512_loadu_pd(gx + x - 8), aAt = _mm512_loadu_pd(gx + x),
                      aAfter = _mm512_loadu_pd(gx + x + 8);
        const __m512d bBefore = _mm512_loadu_pd(gy + x - 8), bAt = _mm512_loadu_pd(gy + x),
                      bAfter = _mm512_loadu_pd(gy + x + 8);
        const __m512d ga[5] = {shifted<6>(aBefore, aAt), shifted<7>(aBefore, aAt), aAt, shifted<1>(aAt, aAfter),
                               shifted<2>(aAt, aAfter)};
        const __m512d gb[5] = {shifted<6>(bBefore, bAt), shifted<7>(bBefore, bAt), bAt, shifted<1>(bAt, bAfter),
                               shifted<2>(bAt, bAfter)};
        // Window rows 0 and 4: output row r + 2 starts, output row r - 2 is finished.
        Terms first = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
        Terms last = loadSums(s4, x);
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k) {
            const Terms terms = termsOf(window[k], ga[k], gb[k]);
            add(first, terms);
            add(last, terms);
        }
        storeSums(s0, x, first);
        const int left = width - x;
        const __mmask8 lanes = left >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << left) - 1);
        _mm256_mask_storeu_ps(out + x, lanes, strengthOf8(last.a, last.b, last.d));
        // Window rows 1 and 3.
        Terms second = loadSums(s1, x), fourth = loadSums(s3, x);
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k) {
            const Terms terms = termsOf(window[5 + k], ga[k], gb[k]);
            add(second, terms);
            add(fourth, terms);
        }
        storeSums(s1, x, second);
        storeSums(s3, x, fourth);
        // Window row 2.
        Terms middle = loadSums(s2, x);
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k) add(middle, termsOf(window[10 + k], ga[k], gb[k]));
        storeSums(s2, x, middle);
    }
}

// floor(255 v + 0.5) with a separate multiply and add, then 0 unless above 0 (NaN too), 255
// unless below 255, else the whole number itself.
FEATURES_TARGET_AVX512 void bytesAvx512(const float* row, unsigned char* out, int width) {
    const __m512 scale = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps();
    const __m512i full = _mm512_set1_epi32(255);
    for (int x = 0; x < width; x += 16) {
        const __mmask16 lanes = firstLanes16(width - x);
        const __m512 scaled = _mm512_add_ps(_mm512_mul_ps(scale, _mm512_maskz_loadu_ps(lanes, row + x)), half);
        const __m512 v = _mm512_roundscale_ps(scaled, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __mmask16 positive = _mm512_cmp_ps_mask(v, zero, _CMP_GT_OQ);
        const __mmask16 belowFull = _mm512_cmp_ps_mask(v, scale, _CMP_LT_OQ);
        const __m512i bytes =
            _mm512_maskz_mov_epi32(positive, _mm512_mask_mov_epi32(full, belowFull, _mm512_cvttps_epi32(v)));
        _mm_mask_storeu_epi8(out + x, lanes, _mm512_cvtepi32_epi8(bytes));
    }
}

// max(n, largest) gives largest when n is NaN, so NaN neighbours drop out, as they never count.
FEATURES_TARGET_AVX512 void rowMaxAvx512(const float* row, float* rowMax, int width) {
    for (int x = 0; x < width; x += 16) {
        const float* at = row + x;
        __m512 largest =
            _mm512_max_ps(_mm512_loadu_ps(at - 3), _mm512_set1_ps(-std::numeric_limits<float>::infinity()));
        largest = _mm512_max_ps(_mm512_loadu_ps(at - 2), largest);
        largest = _mm512_max_ps(_mm512_loadu_ps(at - 1), largest);
        largest = _mm512_max_ps(_mm512_loadu_ps(at), largest);
        largest = _mm512_max_ps(_mm512_loadu_ps(at + 1), largest);
        largest = _mm512_max_ps(_mm512_loadu_ps(at + 2), largest);
        _mm512_mask_storeu_ps(rowMax + x, firstLanes16(width - x), largest);
    }
}

// Comparing the floats equals comparing them widened; minus infinity outside never counts, and
// a NaN candidate, which nothing is >=, is always a maximum.
FEATURES_TARGET_AVX512 void maximaAvx512(const float* row, const float* const rowMaxes[5], unsigned char* out,
                                         int width, const HarrisWeights& w) {
    const __m512 threshold = _mm512_set1_ps(w.strengthThreshold);
    const __m128i all = _mm_set1_epi8(static_cast<char>(255));
    const float *const above3 = rowMaxes[0], *const above2 = rowMaxes[1], *const above1 = rowMaxes[2],
                       *const below1 = rowMaxes[3], *const below2 = rowMaxes[4];
    for (int x = 0; x < width; x += 16) {
        const __m512 v = _mm512_loadu_ps(row + x);
        // Candidates are the pixels not below the threshold, NaN included.
        __mmask16 isMaximum = _mm512_mask_cmp_ps_mask(firstLanes16(width - x), v, threshold, _CMP_NLT_UQ);
        if (isMaximum) {
            // The largest neighbour that is not NaN (none is ever >= v); a maximum is not below it.
            const float* at = row + x;
            __m512 largest =
                _mm512_max_ps(_mm512_loadu_ps(at - 3), _mm512_set1_ps(-std::numeric_limits<float>::infinity()));
            largest = _mm512_max_ps(_mm512_loadu_ps(at - 2), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(at - 1), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(at + 1), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(at + 2), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(above3 + x), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(above2 + x), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(above1 + x), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(below1 + x), largest);
            largest = _mm512_max_ps(_mm512_loadu_ps(below2 + x), largest);
            isMaximum = _mm512_mask_cmp_ps_mask(isMaximum, largest, v, _CMP_NGE_UQ);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_maskz_mov_epi8(isMaximum, all));
    }
}

// Two features at once, one in each half of the vectors: each lane takes exactly the one-feature
// step's operations in its order, and the two sets of sums, each a long chain of additions, are
// in flight together.
// weight times the four values from row + x0 and the four from row + x1, widened.
FEATURES_TARGET_AVX512 inline __m512d pairTerm(const float* row, int x0, int x1, __m256 weight) {
    const __m256 s = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row + x0)), _mm_loadu_ps(row + x1), 1);
    return _mm512_cvtps_pd(_mm256_mul_ps(weight, s));
}

FEATURES_TARGET_AVX512 void orientationPairAvx512(const float* const rows[9], int x0, int x1, float* out,
                                                  const HarrisWeights& w) {
    // The three sums stay in registers (an array of them went through memory on every addition,
    // which lengthened each chain by a store and a load).
    __m512d sum0 = _mm512_setzero_pd(), sum1 = _mm512_setzero_pd(), sum2 = _mm512_setzero_pd();
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            const __m256 weight = _mm256_set1_ps(w.gauss[i * 7 + j]);
            sum0 = _mm512_add_pd(sum0, pairTerm(rows[j] + i - 4, x0, x1, weight));
            sum1 = _mm512_add_pd(sum1, pairTerm(rows[j + 1] + i - 4, x0, x1, weight));
            sum2 = _mm512_add_pd(sum2, pairTerm(rows[j + 2] + i - 4, x0, x1, weight));
        }
    }
    alignas(32) float both[3][8];
    _mm256_store_ps(both[0], clampToFloat8(sum0));
    _mm256_store_ps(both[1], clampToFloat8(sum1));
    _mm256_store_ps(both[2], clampToFloat8(sum2));
    for (int f = 0; f < 2; ++f) {
        float blurred[3][4];
        for (int oy = 0; oy < 3; ++oy)
            for (int c = 0; c < 4; ++c) blurred[oy][c] = both[oy][4 * f + c];
        out[f] = orientationFromBlurred(blurred, w);
    }
}

FEATURES_TARGET_AVX512 void orientationsAvx512(const float* const rows[9], const int* xs, int count, float* out,
                                               const HarrisWeights& w) {
    int k = 0;
    for (; k + 2 <= count; k += 2) orientationPairAvx512(rows, xs[k], xs[k + 1], out + k, w);
    if (k < count) out[k] = harrisRowKernelsAvx2().orientation(rows, xs[k], w);
}

}  // namespace

const HarrisRowKernels& harrisRowKernelsAvx512() {
    // The orientation at a feature is short work on a few columns, and gray from bytes one short
    // pass over a row; the AVX2 steps serve here too (every processor with these AVX-512 parts has
    // AVX2).
    static const HarrisRowKernels kernels = {grayAvx512,        harrisRowKernelsAvx2().grayFromBytes,
                                             gradientsAvx512,   strengthStepAvx512,
                                             bytesAvx512,       rowMaxAvx512,
                                             maximaAvx512,      harrisRowKernelsAvx2().orientation,
                                             orientationsAvx512};
    return kernels;
}

#else

const HarrisRowKernels& harrisRowKernelsAvx512() { return harrisRowKernelsPlain(); }

#endif

}  // namespace features
