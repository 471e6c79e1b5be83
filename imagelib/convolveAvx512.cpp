// Convolve2D's inner loop for float pixels with AVX-512: sixteen float products (the same IEEE
// single-precision multiplies), widened exactly, sixteen separate double adds.
#include "imagelib/internal/convolve.h"
#include "support/avx512Code.h"

namespace features {

#if FEATURES_X86_SIMD

FEATURES_TARGET_AVX512 void AddTapAvx512(double* sums, const float* source, float weight, long long count) {
    const __m512 w = _mm512_set1_ps(weight);
    long long e = 0;
    for (; e + 16 <= count; e += 16) {
        const __m512 p = _mm512_mul_ps(w, _mm512_loadu_ps(source + e));
        const __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(p));
        const __m512d hi = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(p), 1)));
        _mm512_storeu_pd(sums + e, _mm512_add_pd(_mm512_loadu_pd(sums + e), lo));
        _mm512_storeu_pd(sums + e + 8, _mm512_add_pd(_mm512_loadu_pd(sums + e + 8), hi));
    }
    for (; e < count; e++) sums[e] += (double)(weight * source[e]);
}

#else

// Without vector code this path runs the plain loop.
void AddTapAvx512(double* sums, const float* source, float weight, long long count) {
    AddTapPlain(sums, source, weight, count);
}

#endif

}  // namespace features
