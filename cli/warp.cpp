/*
 * Does the 3x3 matrix arithmetic for homographies, stored row by row, and uses it to warp
 * pictures. Warping inverts the matrix and walks over the target, asking for each pixel where it
 * came from in the source, so the result has no holes. The colour there is blended from four
 * neighbouring pixels, or replaced by the fill colour if the position lies outside.
 */
#include "cli/warp.h"

#include <cmath>

// The product applies b first and then a.
Homography multiplyHomographies(const Homography& a, const Homography& b) {
    Homography product;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += a.h[row * 3 + k] * b.h[k * 3 + column];
            product.h[row * 3 + column] = sum;
        }
    return product;
}

bool invertHomography(const Homography& H, Homography& inverse) {
    const double* m = H.h;
    // Cofactors, transposed: the adjugate.
    double adjugate[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8],
                          m[1] * m[5] - m[2] * m[4], m[5] * m[6] - m[3] * m[8],
                          m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                          m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7],
                          m[0] * m[4] - m[1] * m[3]};
    // Expansion along the first row; its cofactors are entries 0, 3 and 6 because the adjugate is
    // transposed.
    double determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
    if (determinant == 0.0 || !std::isfinite(determinant)) return false;
    for (int k = 0; k < 9; ++k) inverse.h[k] = adjugate[k] / determinant;
    return true;
}

bool normalizeHomography(Homography& H) {
    // Copied first, because the loop divides H.h[8] as well and turns it into 1.
    double scale = H.h[8];
    if (scale == 0.0) return false;
    for (double& value : H.h) value /= scale;
    return true;
}

bool sampleBilinear(const RgbImage& image, double x, double y, uint8_t rgb[3]) {
    // Written so that NaN fails too.
    if (!(x >= 0.0 && y >= 0.0 && x <= image.width - 1 && y <= image.height - 1)) return false;
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // On the last column x1 stays at x0, which keeps the read inside the picture; fx is 0 there,
    // so the result is unaffected.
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
        // The cast truncates, so adding 0.5 rounds to nearest: a blend of 124.75 becomes 125.25
        // and is stored as 125.
        double value = (1.0 - fy) * top + fy * bottom + 0.5;
        rgb[band] = static_cast<uint8_t>(value >= 255.0 ? 255 : value);
    }
    return true;
}

RgbImage warpImage(const RgbImage& source, const Homography& H, int width, int height, Rgb fill) {
    RgbImage target(width, height);
    Homography back;
    bool invertible = invertHomography(H, back);
    const double* m = back.h;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = target.at(x, y);
            double w = m[6] * x + m[7] * y + m[8];
            double sx = (m[0] * x + m[1] * y + m[2]) / w;
            double sy = (m[3] * x + m[4] * y + m[5]) / w;
            // Where w is 0 the division gives infinity or NaN, which sampleBilinear rejects. A
            // matrix without an inverse yields a picture of the fill colour alone.
            if (!invertible || !sampleBilinear(source, sx, sy, pixel)) {
                pixel[0] = fill.r;
                pixel[1] = fill.g;
                pixel[2] = fill.b;
            }
        }
    return target;
}
