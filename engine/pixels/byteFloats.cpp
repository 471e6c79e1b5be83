// byte / 255 over a row: the choice of path.
#include "engine/pixels/internal/byteFloats.h"

#include "support/simdPath.h"

namespace features {

// Hands the whole row to the loop for the path activeSimdPath() reports on this call; the plain
// case leaves the switch for the loop after it.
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

}  // namespace features
