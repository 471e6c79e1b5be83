// byte / 255 over a row with AVX2: eight exactly rounded divisions at once.
#include "engine/byteFloats.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>

FEATURES_TARGET_AVX2 void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    const __m256 scale = _mm256_set1_ps(255.0f);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k));
        _mm256_storeu_ps(floats + k, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight)), scale));
    }
    bytesToFloatsPlain(bytes + k, floats + k, count - k);
}

#else

// Without vector code this path runs the plain loop.
void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    bytesToFloatsPlain(bytes, floats, count);
}

#endif
