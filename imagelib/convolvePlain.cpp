// Convolve2D's inner loop as a plain loop, for every pixel type.
#include "imagelib/internal/convolve.h"

namespace features {

template <class T>
void AddTapPlain(double* sums, const T* source, float weight, long long count) {
    for (long long e = 0; e < count; e++) sums[e] += (double)(weight * (float)source[e]);
}

template void AddTapPlain<unsigned char>(double*, const unsigned char*, float, long long);
template void AddTapPlain<int>(double*, const int*, float, long long);
template void AddTapPlain<float>(double*, const float*, float, long long);

}  // namespace features
