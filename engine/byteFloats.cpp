// byte / 255 over a row, in plain loops and with AVX2 or AVX-512.
#include "engine/byteFloats.h"

#include "support/simdPath.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
// GCC 12's AVX-512 intrinsics start their results from a deliberately undefined vector, which
// it then reports as (maybe) uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif

namespace {

void bytesToFloatsPlain(const unsigned char* bytes, float* floats, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) floats[k] = bytes[k] / 255.0f;
}

#if FEATURES_X86_SIMD

FEATURES_TARGET_AVX2 void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    const __m256 scale = _mm256_set1_ps(255.0f);
    std::size_t k = 0;
    // Full groups of eight are handled here and the rest by the plain loop: for 20 bytes, two
    // passes cover 16 and the tail is 4. The load reads exactly eight bytes, so it never passes
    // the end of the row.
    for (; k + 8 <= count; k += 8) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k));
        _mm256_storeu_ps(floats + k, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight)), scale));
    }
    bytesToFloatsPlain(bytes + k, floats + k, count - k);
}

FEATURES_TARGET_AVX512 void bytesToFloatsAvx512(const unsigned char* bytes, float* floats, std::size_t count) {
    const __m512 scale = _mm512_set1_ps(255.0f);
    for (std::size_t k = 0; k < count; k += 16) {
        const std::size_t left = count - k;
        // The last pass covers the remainder with a mask: 3 bytes left give binary 111. Full
        // passes are split off because shifting by a large count would be undefined.
        const __mmask16 lanes = left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
        // Bytes outside the mask are not read and the store below leaves their floats alone, so
        // neither buffer is touched past count.
        const __m128i sixteen = _mm_maskz_loadu_epi8(lanes, bytes + k);
        _mm512_mask_storeu_ps(floats + k, lanes,
                              _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(sixteen)), scale));
    }
}

#endif

}  // namespace

void bytesToFloats(const unsigned char* bytes, float* floats, std::size_t count) {
#if FEATURES_X86_SIMD
    // The three paths do the same single-precision division, so the choice changes the speed and
    // not the values.
    switch (activeSimdPath()) {
        case SimdPath::avx512:
            return bytesToFloatsAvx512(bytes, floats, count);
        case SimdPath::avx2:
            return bytesToFloatsAvx2(bytes, floats, count);
        case SimdPath::plain:
            break;
    }
#endif
    // Reached by the plain path, and on builds without the vector code.
    bytesToFloatsPlain(bytes, floats, count);
}
