// byte / 255 over a row as a plain loop, one division at a time.
#include "engine/pixels/internal/byteFloats.h"

namespace features {

void bytesToFloatsPlain(const unsigned char* bytes, float* floats, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) floats[k] = bytes[k] / 255.0f;
}

}  // namespace features
