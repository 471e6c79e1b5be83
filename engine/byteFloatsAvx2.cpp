// byte / 255 over a row with AVX2, eight at once. Not a division: the product by the float nearest
// 1 / 255, corrected once by its exact remainder (two fused operations), is the correctly rounded
// quotient for every byte (the tests try all 256), and the divider takes twice as long.
#include "engine/byteFloats.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>

FEATURES_TARGET_AVX2 void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    const __m256 divisor = _mm256_set1_ps(255.0f), reciprocal = _mm256_set1_ps(1.0f / 255.0f);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k));
        const __m256 value = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight));
        const __m256 estimate = _mm256_mul_ps(value, reciprocal);
        const __m256 remainder = _mm256_fnmadd_ps(estimate, divisor, value);
        _mm256_storeu_ps(floats + k, _mm256_fmadd_ps(remainder, reciprocal, estimate));
    }
    bytesToFloatsPlain(bytes + k, floats + k, count - k);
}

#else

// Without vector code this path runs the plain loop.
void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    bytesToFloatsPlain(bytes, floats, count);
}

#endif
