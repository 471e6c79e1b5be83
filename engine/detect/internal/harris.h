// The corner strength over a whole gray image, exactly as computeHarrisStrength gives it.
#pragma once

#include "imagelib/image.h"

namespace features {

// The strength plane of computeHarrisStrength (one band, the gray image's size).
void computeCornerStrength(const CFloat32Image& grayImage, CFloat32Image& strengthImage);

}  // namespace features
