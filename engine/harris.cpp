// The Harris corner strength, the gradient direction and the local maxima of the strength.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/detection.h"
#include "engine/harris.h"
#include "imagelib/convolve.h"

namespace {

// Weights of the 5 x 5 structure-tensor window, row dy = -2..2, column dx = -2..2.
const double kWindowWeights[25] = {
    0.003663, 0.014652,  0.025641,  0.014652,  0.003663,   //
    0.014652, 0.0586081, 0.0952381, 0.0586081, 0.014652,   //
    0.025641, 0.0952381, 0.150183,  0.0952381, 0.025641,   //
    0.014652, 0.0586081, 0.0952381, 0.0586081, 0.014652,   //
    0.003663, 0.014652,  0.025641,  0.014652,  0.003663,
};

const double kStrengthThreshold = 0.01;

// Offsets of the maximum window: three pixels up and left, two right and down.
const int kMaxWindowLow = -3;
const int kMaxWindowHigh = 2;

// One window tap for a whole row: A += (w a) a, B += (w a) b, D += (w b) b, in double.
void accumulateTap(double w, const double* __restrict gx, const double* __restrict gy, double* __restrict sumA,
                   double* __restrict sumB, double* __restrict sumD, int width) {
    int x = 0;
#if defined(__SSE2__)
    // Two pixels at a time; the same IEEE double operations in the same order as the loop below.
    const __m128d weight = _mm_set1_pd(w);
    for (; x + 2 <= width; x += 2) {
        const __m128d a = _mm_loadu_pd(gx + x);
        const __m128d b = _mm_loadu_pd(gy + x);
        const __m128d wa = _mm_mul_pd(weight, a);
        _mm_storeu_pd(sumA + x, _mm_add_pd(_mm_loadu_pd(sumA + x), _mm_mul_pd(wa, a)));
        _mm_storeu_pd(sumB + x, _mm_add_pd(_mm_loadu_pd(sumB + x), _mm_mul_pd(wa, b)));
        _mm_storeu_pd(sumD + x, _mm_add_pd(_mm_loadu_pd(sumD + x), _mm_mul_pd(_mm_mul_pd(weight, b), b)));
    }
#endif
    for (; x < width; ++x) {
        const double wgx = w * gx[x];
        sumA[x] += wgx * gx[x];
        sumB[x] += wgx * gy[x];
        sumD[x] += (w * gy[x]) * gy[x];
    }
}

// One output value of Convolve2D on a one-band float image, computed alone: kernel column outer,
// row inner, float products summed in double, taps outside skipped, clamped to the float range.
template <class Source>
float correlateAt(const Source& source, const ImageShape& shape, const CFloat32Image& kernel, int x, int y) {
    const ImageShape k = kernel.Shape();
    double sum = 0.0;
    for (int i = 0; i < k.width; ++i) {
        for (int j = 0; j < k.height; ++j) {
            const int sx = x + i - kernel.anchorX;
            const int sy = y + j - kernel.anchorY;
            if (!shape.Contains(sx, sy)) continue;
            sum += static_cast<double>(kernel.Sample(i, j, 0) * static_cast<float>(source(sx, sy)));
        }
    }
    const double highest = std::numeric_limits<float>::max();
    if (sum > highest) sum = highest;
    if (sum < -highest) sum = -highest;
    return static_cast<float>(sum);
}

}  // namespace

void computeHarrisStrength(const CFloat32Image& grayImage, const CFloat32Image& blurredImage,
                           CFloat32Image& strengthImage, CFloat32Image& orientationImage) {
    const ImageShape shape = grayImage.Shape();
    if (shape.width <= 0 || shape.height <= 0) return;
    // Orientation first, so that its two gradient planes are gone before the other two come.
    {
        CFloat32Image bx, by;
        Convolve2D(blurredImage, bx, KernelSobelX);
        Convolve2D(blurredImage, by, KernelSobelY);
        for (int y = 0; y < shape.height; ++y) {
            const float* bxRow = bx.Row(y);
            const float* byRow = by.Row(y);
            float* out = orientationImage.Row(y);
            for (int x = 0; x < shape.width; ++x) {
                out[x] = static_cast<float>(std::atan2(static_cast<double>(byRow[x]),
                                                       static_cast<double>(bxRow[x])));
            }
        }
    }
    computeCornerStrength(grayImage, strengthImage);
}

float gradientDirectionAt(const CFloat32Image& grayImage, int x, int y) {
    const ImageShape shape = grayImage.Shape();
    auto blurredAt = [&](int px, int py) {
        return correlateAt([&](int qx, int qy) { return grayImage.Sample(qx, qy, 0); }, shape, KernelGauss7x7, px, py);
    };
    const float bx = correlateAt(blurredAt, shape, KernelSobelX, x, y);
    const float by = correlateAt(blurredAt, shape, KernelSobelY, x, y);
    return static_cast<float>(std::atan2(static_cast<double>(by), static_cast<double>(bx)));
}

void computeCornerStrength(const CFloat32Image& grayImage, CFloat32Image& strengthImage) {
    const ImageShape shape = grayImage.Shape();
    const int width = shape.width;
    const int height = shape.height;
    if (width <= 0 || height <= 0) return;

    CFloat32Image ix, iy;
    Convolve2D(grayImage, ix, KernelSobelX);
    Convolve2D(grayImage, iy, KernelSobelY);

    // Tap by tap over a whole row, each pixel's sums still grow in the window's order. Taps outside
    // the image read padding zeros, whose products (0 * w) * 0 leave a sum exactly as skipping them
    // would, so every pixel takes the same path. Gradient rows are widened once into a ring of five.
    const int padded = width + 4;
    std::vector<double> ring(2 * 5 * static_cast<size_t>(padded), 0.0);
    auto gxRow = [&](int row) { return &ring[(2 * (row % 5)) * static_cast<size_t>(padded)]; };
    auto gyRow = [&](int row) { return &ring[(2 * (row % 5) + 1) * static_cast<size_t>(padded)]; };
    auto widenRow = [&](int row) {
        const float* gx = ix.Row(row);
        const float* gy = iy.Row(row);
        double* outX = gxRow(row) + 2;
        double* outY = gyRow(row) + 2;
        for (int x = 0; x < width; ++x) {
            outX[x] = gx[x];
            outY[x] = gy[x];
        }
    };
    for (int row = 0; row < std::min(2, height); ++row) widenRow(row);

    std::vector<double> sums(3 * static_cast<size_t>(width));
    double* __restrict sumA = sums.data();
    double* __restrict sumB = sumA + width;
    double* __restrict sumD = sumB + width;
    for (int y = 0; y < height; ++y) {
        if (y + 2 < height) widenRow(y + 2);
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int dy = std::max(-2, -y); dy <= std::min(2, height - 1 - y); ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const double w = kWindowWeights[(dy + 2) * 5 + (dx + 2)];
                const double* __restrict gx = gxRow(y + dy) + 2 + dx;
                const double* __restrict gy = gyRow(y + dy) + 2 + dx;
                accumulateTap(w, gx, gy, sumA, sumB, sumD, width);
            }
        }
        float* out = strengthImage.Row(y);
        for (int x = 0; x < width; ++x) {
            const double a = sumA[x], b = sumB[x], d = sumD[x];
            const double c = b;  // the off-diagonal entry is summed the same way twice
            const double det = a * d - b * c;
            const double trace = a + d;
            out[x] = static_cast<float>(trace != 0.0 ? det / trace : 0.0);
        }
    }
}

void findLocalMaxima(const CFloat32Image& strength, CUint8Image& maximaImage) {
    const ImageShape shape = strength.Shape();
    const int width = shape.width;
    const int height = shape.height;
    for (int y = 0; y < height; ++y) {
        const float* row = strength.Row(y);
        unsigned char* out = maximaImage.Row(y);
        const int dyLow = std::max(kMaxWindowLow, -y);
        const int dyHigh = std::min(kMaxWindowHigh, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const double v = row[x];
            bool isMaximum = !(v < kStrengthThreshold);
            if (isMaximum) {
                const int dxLow = std::max(kMaxWindowLow, -x);
                const int dxHigh = std::min(kMaxWindowHigh, width - 1 - x);
                for (int dy = dyLow; dy <= dyHigh && isMaximum; ++dy) {
                    const float* neighbours = strength.Row(y + dy);
                    for (int dx = dxLow; dx <= dxHigh; ++dx) {
                        if ((dx != 0 || dy != 0) && static_cast<double>(neighbours[x + dx]) >= v) {
                            isMaximum = false;
                            break;
                        }
                    }
                }
            }
            out[x] = isMaximum ? 255 : 0;
        }
    }
}
