// The Harris corner strength, the gradient direction and the local maxima of the strength.
#include <algorithm>
#include <cmath>

#include "engine/detection.h"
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

}  // namespace

void computeHarrisStrength(const CFloat32Image& grayImage, const CFloat32Image& blurredImage,
                           CFloat32Image& strengthImage, CFloat32Image& orientationImage) {
    const ImageShape shape = grayImage.Shape();
    const int width = shape.width;
    const int height = shape.height;
    if (width <= 0 || height <= 0) return;

    // Orientation first, so that its two gradient planes are gone before the other two come.
    {
        CFloat32Image bx, by;
        Convolve2D(blurredImage, bx, KernelSobelX);
        Convolve2D(blurredImage, by, KernelSobelY);
        for (int y = 0; y < height; ++y) {
            const float* bxRow = bx.Row(y);
            const float* byRow = by.Row(y);
            float* out = orientationImage.Row(y);
            for (int x = 0; x < width; ++x) {
                out[x] = static_cast<float>(std::atan2(static_cast<double>(byRow[x]),
                                                       static_cast<double>(bxRow[x])));
            }
        }
    }

    CFloat32Image ix, iy;
    Convolve2D(grayImage, ix, KernelSobelX);
    Convolve2D(grayImage, iy, KernelSobelY);
    const float* ixBase = ix.Row(0);
    const float* iyBase = iy.Row(0);
    const size_t stride = (height > 1) ? ix.Row(1) - ixBase : width;  // floats per row

    for (int y = 0; y < height; ++y) {
        const int dyLow = std::max(-2, -y);
        const int dyHigh = std::min(2, height - 1 - y);
        float* out = strengthImage.Row(y);
        for (int x = 0; x < width; ++x) {
            // Taps outside the image are skipped, in the same order as the full window.
            const int dxLow = std::max(-2, -x);
            const int dxHigh = std::min(2, width - 1 - x);
            double a = 0.0, b = 0.0, d = 0.0;
            for (int dy = dyLow; dy <= dyHigh; ++dy) {
                const size_t rowStart = (y + dy) * stride;
                const double* weights = &kWindowWeights[(dy + 2) * 5 + 2];
                for (int dx = dxLow; dx <= dxHigh; ++dx) {
                    const double w = weights[dx];
                    const double gx = ixBase[rowStart + x + dx];
                    const double gy = iyBase[rowStart + x + dx];
                    const double wgx = w * gx;
                    a += wgx * gx;
                    b += wgx * gy;
                    d += (w * gy) * gy;
                }
            }
            const double c = b;  // the off-diagonal entry is summed the same way twice
            const double det = a * d - b * c;
            const double trace = a + d;
            out[x] = static_cast<float>(trace != 0.0 ? det / trace : 0.0);
        }
    }
}

void findLocalMaxima(const CFloat32Image& strengthImage, CUint8Image& maximaImage) {
    const CFloat32Image& strength = strengthImage;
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
