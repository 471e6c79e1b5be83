// byte / 255 over a row with AVX2, eight at once (see byteQuotientsAvx2).
#include "engine/pixels/internal/byteFloats.h"
#include "engine/pixels/byteQuotientsAvx2.h"

namespace features {

#if FEATURES_X86_SIMD

FEATURES_TARGET_AVX2 void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps(floats + k, byteQuotientsAvx2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k))));
    bytesToFloatsPlain(bytes + k, floats + k, count - k);
}

#else

// Without vector code this path runs the plain loop.
void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count) {
    bytesToFloatsPlain(bytes, floats, count);
}

#endif

}  // namespace features
