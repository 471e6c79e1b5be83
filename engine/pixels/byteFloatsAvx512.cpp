// byte / 255 over a row with AVX-512: sixteen exactly rounded divisions at once, the row's end masked.
#include "engine/pixels/internal/byteFloats.h"
#include "support/avx512Code.h"

namespace features {

#if FEATURES_X86_SIMD

FEATURES_TARGET_AVX512 void bytesToFloatsAvx512(const unsigned char* bytes, float* floats, std::size_t count) {
    const __m512 scale = _mm512_set1_ps(255.0f);
    for (std::size_t k = 0; k < count; k += 16) {
        const std::size_t left = count - k;
        const __mmask16 lanes = left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
        const __m128i sixteen = _mm_maskz_loadu_epi8(lanes, bytes + k);
        _mm512_mask_storeu_ps(floats + k, lanes,
                              _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(sixteen)), scale));
    }
}

#else

// Without vector code this path runs the plain loop.
void bytesToFloatsAvx512(const unsigned char* bytes, float* floats, std::size_t count) {
    bytesToFloatsPlain(bytes, floats, count);
}

#endif

}  // namespace features
