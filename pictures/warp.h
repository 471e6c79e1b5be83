// Warping a picture through a homography with bilinear sampling.
#pragma once

#include "engine/features/homography.h"
#include "pictures/drawing.h"

namespace features {

// Bilinear value of the picture at (x, y), pixel centres at whole numbers; false outside the
// square spanned by the outermost pixel centres.
bool sampleBilinear(const RgbImage& image, double x, double y, uint8_t rgb[3]);

// The picture seen through H (source positions to target positions): every target pixel takes
// the bilinear value at H⁻¹ of its position, or the fill where that lies outside the source.
// A singular H gives a picture of fill only.
RgbImage warpImage(const RgbImage& source, const Homography& H, int width, int height, Rgb fill);

}  // namespace features
