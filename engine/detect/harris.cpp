// The Harris corner strength, the gradient direction and the local maxima of the strength.
#include "engine/detect/internal/harris.h"

#include <cmath>

#include "engine/detect/detection.h"
#include "engine/detect/internal/harrisRows.h"
#include "engine/detect/internal/harrisStream.h"
#include "imagelib/convolve.h"

namespace features {

void computeHarrisStrength(const CFloat32Image& grayImage, const CFloat32Image& blurredImage,
                           CFloat32Image& strengthImage, CFloat32Image& orientationImage) {
    const ImageShape shape = grayImage.Shape();
    if (shape.width <= 0 || shape.height <= 0) return;
    // Orientation first, so that its two gradient planes are gone before the strength is made.
    {
        CFloat32Image bx, by;
        Convolve2D(blurredImage, bx, KernelSobelX);
        Convolve2D(blurredImage, by, KernelSobelY);
        for (int y = 0; y < shape.height; ++y) {
            const float* bxRow = bx.Row(y);
            const float* byRow = by.Row(y);
            float* out = orientationImage.Row(y);
            for (int x = 0; x < shape.width; ++x) {
                out[x] = oneNaN(
                    static_cast<float>(std::atan2(static_cast<double>(byRow[x]), static_cast<double>(bxRow[x]))));
            }
        }
    }
    computeCornerStrength(grayImage, strengthImage);
}

void computeCornerStrength(const CFloat32Image& grayImage, CFloat32Image& strengthImage) {
    HarrisStreamOutputs outputs;
    outputs.strength = &strengthImage;
    streamHarris(grayImage, outputs);
}

void findLocalMaxima(const CFloat32Image& strength, CUint8Image& maximaImage) {
    streamLocalMaxima(strength, maximaImage);
}

}  // namespace features
