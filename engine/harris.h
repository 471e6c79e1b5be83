// The pieces of the Harris detector that detectHarrisFeatures uses directly, so that it keeps
// only the full-size planes it needs: the corner strength over the whole image, but the gradient
// direction only where a feature is. Both give exactly what computeHarrisStrength gives.
#pragma once

#include "imagelib/image.h"

// The strength plane of computeHarrisStrength (one band, the gray image's size).
void computeCornerStrength(const CFloat32Image& grayImage, CFloat32Image& strengthImage);
// The orientation of computeHarrisStrength at one pixel: atan2 of the Sobel gradients of the
// 7 x 7 Gaussian-smoothed gray image there.
float gradientDirectionAt(const CFloat32Image& grayImage, int x, int y);
