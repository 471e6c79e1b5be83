// The Harris row steps with AVX2, chosen at run time. Every function that uses the instructions
// carries the target attribute itself, so no AVX code can reach the plain path. Each lane is one
// output pixel and takes exactly the plain loop's operations in its order; products and sums stay
// separate instructions (the project builds without contraction). Ends of rows that do not fill a
// vector run the plain per-pixel code.
#include "engine/harrisRows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cmath>
#include <limits>

// Vector versions of the row steps that turn an interleaved three-band image into corner marks.
// Data passes from gray rows to gradient rows, then strength rows, then bytes of 0 or 255, while
// the orientation step goes back to the gray rows for one pixel. The functions keep no state
// between calls: weights and the threshold arrive in HarrisWeights, and results go to the caller's
// buffers. Callers reach them through the table at the end. Most steps read neighbours beside the
// pixels they write, so input rows need readable columns on both sides.
#define HARRIS_AVX2 __attribute__((target("avx2")))

namespace {

// Narrowing an out-of-range double is undefined in C++, so the sum is limited first. NaN fails
// both comparisons and passes through as NaN.
HARRIS_AVX2 float clampToFloatAvx2(double sum) {
    const double highest = std::numeric_limits<float>::max();
    if (sum > highest) sum = highest;
    if (sum < -highest) sum = -highest;
    return static_cast<float>(sum);
}

// min(hi, v) gives hi when v > hi and v otherwise, NaN included; max(lo, v) likewise.
HARRIS_AVX2 __m128 clampToFloat4(__m256d sum) {
    const double highest = std::numeric_limits<float>::max();
    sum = _mm256_min_pd(_mm256_set1_pd(highest), sum);
    sum = _mm256_max_pd(_mm256_set1_pd(-highest), sum);
    return _mm256_cvtpd_ps(sum);
}

HARRIS_AVX2 void grayAvx2(const float* rgb, float* gray, int width) {
    const __m256 w0 = _mm256_set1_ps(0.072169f), w1 = _mm256_set1_ps(0.71516f), w2 = _mm256_set1_ps(0.212671f);
    const __m256 hi = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 lo = _mm256_set1_ps(-std::numeric_limits<float>::max());
    // Eight pixels span three vectors; two blends gather one band's lanes, a permute orders them.
    const __m256i order0 = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    // Lane k names where pixel k's value sits after the blends. For band 0 they leave floats 0 9
    // 18 3 12 21 6 15, and order0 turns that into 0 3 6 9 12 15 18 21.
    const __m256i order1 = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i order2 = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const float* s = rgb + 3 * x;
        const __m256 r0 = _mm256_loadu_ps(s), r1 = _mm256_loadu_ps(s + 8), r2 = _mm256_loadu_ps(s + 16);
        const __m256 b0 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(r0, r1, 0x92), r2, 0x24), order0);
        const __m256 b1 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(r0, r1, 0x24), r2, 0x49), order1);
        const __m256 b2 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(r0, r1, 0x49), r2, 0x92), order2);
        // Band 2 plus band 1, then band 0, as in the tail loop. Float addition is not associative,
        // so another order could change the last bit.
        __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w2, b2), _mm256_mul_ps(w1, b1)), _mm256_mul_ps(w0, b0));
        v = _mm256_max_ps(lo, _mm256_min_ps(hi, v));
        _mm256_storeu_ps(gray + x, v);
    }
    for (; x < width; ++x) {
        const float* s = rgb + 3 * x;
        float v = (0.212671f * s[2] + 0.71516f * s[1]) + 0.072169f * s[0];
        if (v > std::numeric_limits<float>::max()) v = std::numeric_limits<float>::max();
        if (v < -std::numeric_limits<float>::max()) v = -std::numeric_limits<float>::max();
        gray[x] = v;
    }
}

// Weight i * 3 + j belongs to column offset i - 1 and row j, so the tables are stored column by
// column. Columns -1 to width are read. Products are rounded in float and summed in double, and
// both loops must keep that split to agree.
HARRIS_AVX2 void gradientsAvx2(const float* const rows[3], double* gx, double* gy, int width,
                               const HarrisWeights& w) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256d xLow = _mm256_setzero_pd(), xHigh = _mm256_setzero_pd();
        __m256d yLow = _mm256_setzero_pd(), yHigh = _mm256_setzero_pd();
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
        // The sum is rounded to float and widened again, so the double rows hold only
        // float-precision values, the same as the tail loop stores.
        _mm256_storeu_pd(gx + x, _mm256_cvtps_pd(clampToFloat4(xLow)));
        _mm256_storeu_pd(gx + x + 4, _mm256_cvtps_pd(clampToFloat4(xHigh)));
        _mm256_storeu_pd(gy + x, _mm256_cvtps_pd(clampToFloat4(yLow)));
        _mm256_storeu_pd(gy + x + 4, _mm256_cvtps_pd(clampToFloat4(yHigh)));
    }
    for (; x < width; ++x) {
        double sumX = 0.0, sumY = 0.0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const float s = rows[j][x + i - 1];
                sumX += static_cast<double>(w.sobelX[i * 3 + j] * s);
                sumY += static_cast<double>(w.sobelY[i * 3 + j] * s);
            }
        }
        gx[x] = clampToFloatAvx2(sumX);
        gy[x] = clampToFloatAvx2(sumY);
    }
}

// trace != 0 holds for NaN too, as in the plain loop.
HARRIS_AVX2 __m128 strengthOf4(__m256d a, __m256d b, __m256d d) {
    const __m256d det = _mm256_sub_pd(_mm256_mul_pd(a, d), _mm256_mul_pd(b, b));
    const __m256d trace = _mm256_add_pd(a, d);
    const __m256d nonzero = _mm256_cmp_pd(trace, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    // A zero trace would give 0 / 0 or an infinity; the mask clears those lanes to 0. With a = 3,
    // b = 1, d = 2 the result is (6 - 1) / 5 = 1.
    return _mm256_cvtpd_ps(_mm256_and_pd(nonzero, _mm256_div_pd(det, trace)));
}

// Sums weighted gx*gx, gx*gy and gy*gy over a 5 x 5 window centred on rows index 2, then takes
// determinant over trace. Columns -2 to width + 1 of all ten gradient rows are read.
HARRIS_AVX2 void strengthAvx2(const double* const gx[5], const double* const gy[5], float* out, int width,
                              const HarrisWeights& w) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256d a0 = _mm256_setzero_pd(), b0 = _mm256_setzero_pd(), d0 = _mm256_setzero_pd();
        __m256d a1 = _mm256_setzero_pd(), b1 = _mm256_setzero_pd(), d1 = _mm256_setzero_pd();
        for (int dy = 0; dy < 5; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const __m256d weight = _mm256_set1_pd(w.window[dy * 5 + dx + 2]);
                const double* pa = gx[dy] + x + dx;
                const double* pb = gy[dy] + x + dx;
                const __m256d ga0 = _mm256_loadu_pd(pa), gb0 = _mm256_loadu_pd(pb);
                const __m256d ga1 = _mm256_loadu_pd(pa + 4), gb1 = _mm256_loadu_pd(pb + 4);
                // The weight multiplies the first factor before the second does, here and for d.
                // Regrouping as weight * (ga * gb) could round differently from the tail loop.
                const __m256d wa0 = _mm256_mul_pd(weight, ga0), wa1 = _mm256_mul_pd(weight, ga1);
                a0 = _mm256_add_pd(a0, _mm256_mul_pd(wa0, ga0));
                a1 = _mm256_add_pd(a1, _mm256_mul_pd(wa1, ga1));
                b0 = _mm256_add_pd(b0, _mm256_mul_pd(wa0, gb0));
                b1 = _mm256_add_pd(b1, _mm256_mul_pd(wa1, gb1));
                d0 = _mm256_add_pd(d0, _mm256_mul_pd(_mm256_mul_pd(weight, gb0), gb0));
                d1 = _mm256_add_pd(d1, _mm256_mul_pd(_mm256_mul_pd(weight, gb1), gb1));
            }
        }
        _mm_storeu_ps(out + x, strengthOf4(a0, b0, d0));
        _mm_storeu_ps(out + x + 4, strengthOf4(a1, b1, d1));
    }
    for (; x < width; ++x) {
        double a = 0.0, b = 0.0, d = 0.0;
        for (int dy = 0; dy < 5; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const double weight = w.window[dy * 5 + dx + 2];
                const double ga = gx[dy][x + dx];
                const double gb = gy[dy][x + dx];
                const double wa = weight * ga;
                a += wa * ga;
                b += wa * gb;
                d += (weight * gb) * gb;
            }
        }
        const double det = a * d - b * b;
        const double trace = a + d;
        out[x] = static_cast<float>(trace != 0.0 ? det / trace : 0.0);
    }
}

// Comparing the floats equals comparing them widened; minus infinity outside never counts.
HARRIS_AVX2 bool isMaximumAvx2(const float* const rows[6], int x, float v) {
    const __m256 value = _mm256_set1_ps(v);
    for (int dy = 0; dy < 6; ++dy) {
        const __m256 n = _mm256_loadu_ps(rows[dy] + x - 3);
        // The load covers columns -3 to 4, so bits 6 and 7 are dropped. 0x37 also clears bit 3,
        // the pixel's own column, which would otherwise always reject it by being equal to itself.
        const int window = dy == 3 ? 0x37 : 0x3f;  // columns -3..2, without the pixel itself
        if (_mm256_movemask_ps(_mm256_cmp_ps(n, value, _CMP_GE_OQ)) & window) return false;
    }
    return true;
}

// Works in whole groups of eight even at the end. For width 10 it clears out[0..15] and loads
// strengths up to column 15, so both buffers need room up to the next multiple of eight.
HARRIS_AVX2 void maximaAvx2(const float* const rows[6], unsigned char* out, int width, const HarrisWeights& w) {
    const __m256 threshold = _mm256_set1_ps(w.strengthThreshold);
    const float* row = rows[3];
    for (int x = 0; x < width; x += 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_setzero_si128());
        // Candidates are the pixels not below the threshold, NaN included.
        const __m256 below = _mm256_cmp_ps(_mm256_loadu_ps(row + x), threshold, _CMP_LT_OQ);
        unsigned candidates = ~static_cast<unsigned>(_mm256_movemask_ps(below)) & 0xffu;
        // Drops lanes past the row's end: with width 10 and x = 8 the mask is (1 << 2) - 1 = 3,
        // leaving columns 8 and 9.
        if (width - x < 8) candidates &= (1u << (width - x)) - 1;
        while (candidates) {
            const int lane = __builtin_ctz(candidates);
            // Clears the lowest set bit, the one just taken, so candidates are visited from left
            // to right and the loop ends at zero.
            candidates &= candidates - 1;
            if (isMaximumAvx2(rows, x + lane, row[x + lane])) out[x + lane] = 255;
        }
    }
}

// The nine rows are y - 4 to y + 4, with the pixel's own in rows[4]. Only the 3 x 3 smoothed
// values that the Sobel step needs are computed, not a whole smoothed image.
HARRIS_AVX2 float orientationAvx2(const float* const rows[9], int x, const HarrisWeights& w) {
    // Smoothed rows y - 1 .. y + 1 at columns x - 1 .. x + 2 (the last lane unused).
    __m256d sums[3] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            const __m128 weight = _mm_set1_ps(w.gauss[i * 7 + j]);
            for (int oy = 0; oy < 3; ++oy) {
                // Lane k belongs to smoothed column x - 1 + k, and i - 3 is the Gaussian's column
                // offset. At i = 6 the load ends at x + 5, so that column must be readable
                // although its lane goes unused.
                const __m128 s = _mm_loadu_ps(rows[oy + j] + x - 4 + i);
                sums[oy] = _mm256_add_pd(sums[oy], _mm256_cvtps_pd(_mm_mul_ps(weight, s)));
            }
        }
    }
    float blurred[3][4];
    // Smoothed values are limited and rounded to float before the Sobel sums, as they would be if
    // stored in a float image.
    for (int oy = 0; oy < 3; ++oy) _mm_storeu_ps(blurred[oy], clampToFloat4(sums[oy]));
    double sumX = 0.0, sumY = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float s = blurred[j][i];
            sumX += static_cast<double>(w.sobelX[i * 3 + j] * s);
            sumY += static_cast<double>(w.sobelY[i * 3 + j] * s);
        }
    }
    // Both sums are rounded to float before atan2 takes them as doubles. The angle is in radians,
    // and zero gradients give a multiple of pi instead of an error.
    return static_cast<float>(std::atan2(static_cast<double>(clampToFloatAvx2(sumY)),
                                         static_cast<double>(clampToFloatAvx2(sumX))));
}

}  // namespace

// Entries are positional and must follow the member order of HarrisRowKernels. Fetching the table
// needs no AVX2, but calling its entries does, so the processor must be checked first.
const HarrisRowKernels& harrisRowKernelsAvx2() {
    static const HarrisRowKernels kernels = {grayAvx2, gradientsAvx2, strengthAvx2, maximaAvx2, orientationAvx2};
    return kernels;
}

#else

// Builds for other targets still link, and get the plain kernels from the same call.
const HarrisRowKernels& harrisRowKernelsAvx2() { return harrisRowKernelsPlain(); }

#endif
