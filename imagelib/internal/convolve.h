// The inner loop of Convolve2D, one set per instruction set: one kernel tap's products added to a
// row of double sums. Every set gives the same bits: each element takes the same single-precision
// product, widened exactly, and one double addition.
#pragma once

namespace features {

// sums[e] += (double)(weight * (float)source[e]) for e in [0, count), the product in single
// precision; for the pixel types of the images (unsigned char, int and float).
template <class T>
void AddTapPlain(double* sums, const T* source, float weight, long long count);
// The same for float pixels, eight and sixteen at a time.
void AddTapAvx2(double* sums, const float* source, float weight, long long count);
void AddTapAvx512(double* sums, const float* source, float weight, long long count);

}  // namespace features
