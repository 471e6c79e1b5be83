// Bytes to the floats the engine's images hold: byte / 255, the single-precision division, on the
// widest vector path the processor runs (every path gives the same bits: each division is
// correctly rounded however many are done at once).
#pragma once

#include <cstddef>

namespace features {

void bytesToFloats(const unsigned char* bytes, float* floats, std::size_t count);

// The per-path loops, for bytesToFloats.
void bytesToFloatsPlain(const unsigned char* bytes, float* floats, std::size_t count);
void bytesToFloatsAvx2(const unsigned char* bytes, float* floats, std::size_t count);
void bytesToFloatsAvx512(const unsigned char* bytes, float* floats, std::size_t count);

}  // namespace features
