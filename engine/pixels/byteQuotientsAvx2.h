// byte / 255 for eight bytes at once with AVX2, for the loops that turn picture bytes into the
// floats the engine's images hold.
#pragma once

#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>
#endif

namespace features {

#if FEATURES_X86_SIMD

// Not a division: the product by the float nearest 1 / 255, corrected once by its exact remainder
// (two fused operations), is the correctly rounded quotient for every byte (the tests try all
// 256), and the divider takes twice as long. The bytes are the low eight of `eight`.
FEATURES_TARGET_AVX2 inline __attribute__((always_inline)) __m256 byteQuotientsAvx2(__m128i eight) {
    const __m256 divisor = _mm256_set1_ps(255.0f), reciprocal = _mm256_set1_ps(1.0f / 255.0f);
    const __m256 value = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight));
    const __m256 estimate = _mm256_mul_ps(value, reciprocal);
    const __m256 remainder = _mm256_fnmadd_ps(estimate, divisor, value);
    return _mm256_fmadd_ps(remainder, reciprocal, estimate);
}
#endif

}  // namespace features
