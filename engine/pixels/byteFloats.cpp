// byte / 255 over a row: the choice of path.
#include "engine/pixels/internal/byteFloats.h"

#include "support/simdPath.h"

namespace features {

void bytesToFloats(const unsigned char* bytes, float* floats, std::size_t count) {
    static const SimdKernels kernels{bytesToFloatsPlain, bytesToFloatsAvx2, bytesToFloatsAvx512};
    kernels.active()(bytes, floats, count);
}

}  // namespace features
