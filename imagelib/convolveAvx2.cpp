// Convolve2D's inner loop for float pixels with AVX2: eight float products (the same IEEE
// single-precision multiplies), widened exactly, eight separate double adds.
#include "imagelib/internal/convolve.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>
#endif

namespace features {

#if FEATURES_X86_SIMD

FEATURES_TARGET_AVX2 void AddTapAvx2(double* sums, const float* source, float weight, long long count) {
    const __m256 w = _mm256_set1_ps(weight);
    long long e = 0;
    for (; e + 8 <= count; e += 8) {
        __m256 p = _mm256_mul_ps(w, _mm256_loadu_ps(source + e));
        __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(p));
        __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1));
        _mm256_storeu_pd(sums + e, _mm256_add_pd(_mm256_loadu_pd(sums + e), lo));
        _mm256_storeu_pd(sums + e + 4, _mm256_add_pd(_mm256_loadu_pd(sums + e + 4), hi));
    }
    for (; e < count; e++) sums[e] += (double)(weight * source[e]);
}

#else

// Without vector code this path runs the plain loop.
void AddTapAvx2(double* sums, const float* source, float weight, long long count) {
    AddTapPlain(sums, source, weight, count);
}

#endif

}  // namespace features
