// Bilinear sampling and warping of RGB pictures.
#include "pictures/warp.h"

#include <cmath>

namespace features {

// Finds the four pixels around the position and blends them by distance. An empty picture fails
// the range test as well, since width - 1 is then -1.
bool sampleBilinear(const RgbImage& image, double x, double y, uint8_t rgb[3]) {
    // Written so that NaN fails too.
    if (!(x >= 0.0 && y >= 0.0 && x <= image.width - 1 && y <= image.height - 1)) return false;
    // Neither coordinate is negative here, so truncating rounds down: x = 3.75 gives x0 = 3 and fx
    // = 0.75.
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // On the last column x0 + 1 would leave the picture; fx is 0 there, so repeating the column
    // does not alter the value.
    int x1 = x0 + 1 < image.width ? x0 + 1 : x0;
    int y1 = y0 + 1 < image.height ? y0 + 1 : y0;
    double fx = x - x0, fy = y - y0;
    const uint8_t* p00 = image.at(x0, y0);
    const uint8_t* p10 = image.at(x1, y0);
    const uint8_t* p01 = image.at(x0, y1);
    const uint8_t* p11 = image.at(x1, y1);
    for (int band = 0; band < 3; ++band) {
        double top = (1.0 - fx) * p00[band] + fx * p10[band];
        double bottom = (1.0 - fx) * p01[band] + fx * p11[band];
        double value = (1.0 - fy) * top + fy * bottom + 0.5;
        rgb[band] = static_cast<uint8_t>(value >= 255.0 ? 255 : value);
    }
    return true;
}

RgbImage warpImage(const RgbImage& source, const Homography& H, int width, int height, Rgb fill) {
    RgbImage target(width, height);
    Homography back;
    bool invertible = invertHomography(H, back);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = target.at(x, y);
            double sx, sy;
            projectPoint(x, y, back, sx, sy);
            // Positions that map to NaN, infinity or outside the source fail the sampling and take
            // the fill.
            if (!invertible || !sampleBilinear(source, sx, sy, pixel)) {
                pixel[0] = fill.r;
                pixel[1] = fill.g;
                pixel[2] = fill.b;
            }
        }
    return target;
}

}  // namespace features
