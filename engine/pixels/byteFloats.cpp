// byte / 255 over a row: the plain loop, and the choice of path.
#include "engine/pixels/internal/byteFloats.h"

#include "support/simdPath.h"

namespace features {

void bytesToFloats(const unsigned char* bytes, float* floats, std::size_t count) {
    switch (activeSimdPath()) {
        case SimdPath::avx512:
            return bytesToFloatsAvx512(bytes, floats, count);
        case SimdPath::avx2:
            return bytesToFloatsAvx2(bytes, floats, count);
        case SimdPath::plain:
            break;
    }
    bytesToFloatsPlain(bytes, floats, count);
}

void bytesToFloatsPlain(const unsigned char* bytes, float* floats, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) floats[k] = bytes[k] / 255.0f;
}

}  // namespace features
