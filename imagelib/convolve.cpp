// Convolve2D, the separable subsampling filter and the built-in kernels.
//
// Convolve2D accumulates one output row at a time: for each kernel tap, in the fixed order
// (kernel column outer, kernel row inner), the tap's products are added to a row of double
// sums over exactly the outputs whose source position lies inside the image. Every output
// therefore receives the same float products, added in the same order, as the plain
// per-pixel loop, without a bounds test per tap and with a loop the CPU can run wide.
#include "imagelib/convolve.h"

#include <algorithm>
#include <vector>

#include "imagelib/convert.h"
#include "imagelib/internal/convolve.h"
#include "support/simdPath.h"

namespace features {

namespace {

struct Tap {
    long long dx, dy;  // source offset from the output position
    float weight;
};

// The kernel's band-0 taps in summation order; none for a kernel without pixels.
std::vector<Tap> KernelTaps(const CFloat32Image& kernel) {
    std::vector<Tap> taps;
    const ImageShape k = kernel.Shape();
    if (!kernel.firstPixel || k.nBands < 1 || k.width <= 0 || k.height <= 0) return taps;
    taps.reserve((size_t)k.width * k.height);
    for (int i = 0; i < k.width; i++)
        for (int j = 0; j < k.height; j++)
            taps.push_back({(long long)i - kernel.anchorX, (long long)j - kernel.anchorY, kernel.Sample(i, j, 0)});
    return taps;
}

template <class T>
void AddTap(double* sums, const T* source, float weight, long long count) {
    AddTapPlain(sums, source, weight, count);
}

// Float images are the common case and get the vector loops.
template <>
void AddTap<float>(double* sums, const float* source, float weight, long long count) {
    static const SimdKernels kernels{AddTapPlain<float>, AddTapAvx2, AddTapAvx512};
    kernels.active()(sums, source, weight, count);
}

template <class T>
void Convolve2DImpl(CTypedImage<T> src, CTypedImage<T>& dst, const CFloat32Image& kernel) {
    const ImageShape s = src.Shape();
    // A destination sharing the source's memory would overwrite rows still to be read:
    // give it memory of its own (src keeps the old pixels through its own reference).
    bool shared = dst.memory.buffer && dst.memory.buffer == src.memory.buffer;
    dst.EnsureShape(s, shared);
    if (s.width <= 0 || s.height <= 0 || s.nBands <= 0) return;

    const std::vector<Tap> taps = KernelTaps(kernel);
    const long long w = s.width, h = s.height, n = s.nBands;
    const double lo = (double)PixelTypeMin<T>(), hi = (double)PixelTypeMax<T>();
    std::vector<double> sums((size_t)(w * n));
    for (long long y = 0; y < h; y++) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const Tap& tap : taps) {
            long long sy = y + tap.dy;
            if (sy < 0 || sy >= h) continue;
            // Outputs x whose source column x + dx lies in [0, w).
            long long x0 = std::max(0LL, -tap.dx), x1 = std::min(w, w - tap.dx);
            if (x0 >= x1) continue;
            AddTap(sums.data() + x0 * n, src.Row((int)sy) + (x0 + tap.dx) * n, tap.weight, (x1 - x0) * n);
        }
        T* out = dst.Row((int)y);
        for (long long e = 0; e < w * n; e++) {
            double v = sums[e];
            if (v > hi) v = hi;
            if (v < lo) v = lo;
            out[e] = imagelib_detail::StoreAs<T>(v);
        }
    }
}

template <class T>
void SeparableImpl(const CTypedImage<T>& src, CTypedImage<T>& dst, const CFloat32Image& rowKernel,
                   const CFloat32Image& colKernel, int subsample) {
    const ImageShape s = src.Shape();
    int step = subsample > 1 ? subsample : 1;
    int w2 = s.width, h2 = s.height;
    if (step > 1) {
        w2 = (int)(((long long)s.width + step - 1) / step);
        h2 = (int)(((long long)s.height + step - 1) / step);
    }
    dst.Reallocate(ImageShape(w2, h2, s.nBands));
    CTypedImage<T> across(s), down(s);

    // The column kernel is given as a row; stand it up.
    const ImageShape c = colKernel.Shape();
    int m = (colKernel.firstPixel && c.nBands >= 1 && c.height >= 1) ? c.width : 0;
    CFloat32Image column(1, std::max(m, 0), 1);
    for (int i = 0; i < m; i++) column.Sample(0, i, 0) = colKernel.Sample(i, 0, 0);
    column.anchorX = 0;
    column.anchorY = colKernel.anchorX;

    Convolve2DImpl(src, across, rowKernel);
    Convolve2DImpl(across, down, column);
    if (w2 <= 0 || h2 <= 0 || s.nBands <= 0) return;
    for (int y = 0; y < h2; y++)
        for (int x = 0; x < w2; x++)
            for (int b = 0; b < s.nBands; b++) dst.Sample(x, y, b) = down.Sample(x * step, y * step, b);
}

// Fixed tables behind the built-in kernels; the images wrap them and never free them.
float binomial3Table[3] = {0.25f, 0.5f, 0.25f};
float binomial5Table[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
float lowPass8Table[8] = {-0.046875f,  -0.05859375f, 0.15625f,     0.44921875f,
                          0.44921875f, 0.15625f,     -0.05859375f, -0.046875f};
float gauss7x7Table[49] = {1,  4,  7,  10, 7,  4,  1,   //
                           4,  12, 26, 33, 26, 12, 4,   //
                           7,  26, 55, 71, 55, 26, 7,   //
                           10, 33, 71, 91, 71, 33, 10,  //
                           7,  26, 55, 71, 55, 26, 7,   //
                           4,  12, 26, 33, 26, 12, 4,   //
                           1,  4,  7,  10, 7,  4,  1};
float sobelXTable[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
float sobelYTable[9] = {-1, -2, -1, 0, 0, 0, 1, 2, 1};

void BindKernel(CFloat32Image& kernel, float* table, int width, int height, int anchorX, int anchorY) {
    kernel.Reallocate(ImageShape(width, height, 1), table, false, width);
    kernel.anchorX = anchorX;
    kernel.anchorY = anchorY;
}

bool InitKernels() {
    for (float& v : gauss7x7Table) v = (float)((double)v / 1115.0);
    BindKernel(KernelBinomial3, binomial3Table, 3, 1, 1, 0);
    BindKernel(KernelBinomial5, binomial5Table, 5, 1, 2, 0);
    BindKernel(KernelLowPass8, lowPass8Table, 8, 1, 4, 0);
    BindKernel(KernelGauss7x7, gauss7x7Table, 7, 7, 3, 3);
    BindKernel(KernelSobelX, sobelXTable, 3, 3, 1, 1);
    BindKernel(KernelSobelY, sobelYTable, 3, 3, 1, 1);
    return true;
}

}  // namespace

// Constant-initialised (constexpr default constructor), then bound by InitKernels below,
// during this file's static initialisation, before main runs.
CFloat32Image KernelBinomial3;
CFloat32Image KernelBinomial5;
CFloat32Image KernelLowPass8;
CFloat32Image KernelGauss7x7;
CFloat32Image KernelSobelX;
CFloat32Image KernelSobelY;

namespace {
[[maybe_unused]] const bool kernelsReady = InitKernels();
}

void Convolve2D(CUint8Image src, CUint8Image& dst, CFloat32Image kernel) { Convolve2DImpl(src, dst, kernel); }
void Convolve2D(CInt32Image src, CInt32Image& dst, CFloat32Image kernel) { Convolve2DImpl(src, dst, kernel); }
void Convolve2D(CFloat32Image src, CFloat32Image& dst, CFloat32Image kernel) { Convolve2DImpl(src, dst, kernel); }

void ConvolveSeparableSubsampled(CUint8Image src, CUint8Image& dst, CFloat32Image rowKernel, CFloat32Image colKernel,
                                 int subsample) {
    SeparableImpl(src, dst, rowKernel, colKernel, subsample);
}
void ConvolveSeparableSubsampled(CInt32Image src, CInt32Image& dst, CFloat32Image rowKernel, CFloat32Image colKernel,
                                 int subsample) {
    SeparableImpl(src, dst, rowKernel, colKernel, subsample);
}
void ConvolveSeparableSubsampled(CFloat32Image src, CFloat32Image& dst, CFloat32Image rowKernel,
                                 CFloat32Image colKernel, int subsample) {
    SeparableImpl(src, dst, rowKernel, colKernel, subsample);
}

}  // namespace features
