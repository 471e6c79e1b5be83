// Pictures made smaller for pages that must load fast: each new pixel is the mean of the source
// pixels it covers, so fine detail turns to gray instead of flickering patterns.
#pragma once

#include "pictures/rgbImage.h"

namespace features {

// The factor (at most 1) that fits a width x height picture into maxWidth x maxHeight.
double fitScale(int width, int height, int maxWidth, int maxHeight);
// The picture at scale times its size (at least one pixel each way); scale 1 gives a copy.
RgbImage shrinkImage(const RgbImage& image, double scale);

}  // namespace features
