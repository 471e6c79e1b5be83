// Two-dimensional filtering (a correlation) with small float kernels, and the built-in kernels.
#pragma once

#include "imagelib/image.h"

namespace features {

// dst(x, y, b) = sum over kernel taps (i, j) inside the source of
//   kernel(i, j) * src(x + i - anchorX, y + j - anchorY, b),
// float products added to a double sum (kernel column outer, kernel row inner), then clamped
// to the destination type's range. dst is reshaped to src's shape and must not share its memory.
void Convolve2D(CUint8Image src, CUint8Image& dst, CFloat32Image kernel);
void Convolve2D(CInt32Image src, CInt32Image& dst, CFloat32Image kernel);
void Convolve2D(CFloat32Image src, CFloat32Image& dst, CFloat32Image kernel);

// Filters across with rowKernel and down with colKernel (both one-row kernels), then keeps
// every subsample-th pixel in both directions.
void ConvolveSeparableSubsampled(CUint8Image src, CUint8Image& dst, CFloat32Image rowKernel, CFloat32Image colKernel,
                                 int subsample);
void ConvolveSeparableSubsampled(CInt32Image src, CInt32Image& dst, CFloat32Image rowKernel, CFloat32Image colKernel,
                                 int subsample);
void ConvolveSeparableSubsampled(CFloat32Image src, CFloat32Image& dst, CFloat32Image rowKernel,
                                 CFloat32Image colKernel, int subsample);

// Built-in kernels over fixed tables, anchored at their centre tap; ready before main runs.
// Read-only by convention: they wrap static tables.
extern CFloat32Image KernelBinomial3;  // 3 x 1: 1/4, 1/2, 1/4
extern CFloat32Image KernelBinomial5;  // 5 x 1: 1, 4, 6, 4, 1 over 16
extern CFloat32Image KernelLowPass8;   // 8 x 1, anchored at tap 4
extern CFloat32Image KernelGauss7x7;   // 7 x 7, sums to 1
extern CFloat32Image KernelSobelX;     // 3 x 3 horizontal gradient
extern CFloat32Image KernelSobelY;     // 3 x 3 vertical gradient

}  // namespace features
