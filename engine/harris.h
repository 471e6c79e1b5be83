// The pieces of the Harris detector that stand alone: the corner strength over a whole gray
// image, and the gradient direction at one pixel. Both give exactly what computeHarrisStrength
// gives.
#pragma once

#include "imagelib/image.h"

// The strength plane of computeHarrisStrength (one band, the gray image's size).
void computeCornerStrength(const CFloat32Image& grayImage, CFloat32Image& strengthImage);
// The orientation of computeHarrisStrength at one pixel: atan2 of the Sobel gradients of the
// 7 x 7 Gaussian-smoothed gray image there.
float gradientDirectionAt(const CFloat32Image& grayImage, int x, int y);
