// Homography arithmetic and the homography file.
#include "engine/homography.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>

namespace {

// Applies, combines, inverts and rescales 3 x 3 matrices held row by row, and converts them to and
// from text. Writing and homographyAsStored share this one format, so the latter yields the values
// a reader of the file would get. Ten decimals keep eleven significant digits.
const char kEntryFormat[] = "%.10e";

}  // namespace

// Divides by the third coordinate w; where w is 0 the results are infinite or NaN.
void projectPoint(double x, double y, const Homography& H, double& xNew, double& yNew) {
    const double* h = H.h;
    double w = h[6] * x + h[7] * y + h[8];
    xNew = (h[0] * x + h[1] * y + h[2]) / w;
    yNew = (h[3] * x + h[4] * y + h[5]) / w;
}

// The product applies b first, then a.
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

// All cofactors are computed before inverse is written, so it may be H itself. On false it is
// untouched.
bool invertHomography(const Homography& H, Homography& inverse) {
    const double* m = H.h;
    // Cofactors, transposed: the adjugate.
    double adjugate[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                          m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                          m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    double determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
    // Only an exact zero, infinity or NaN is refused; a nearly singular matrix is still inverted.
    if (determinant == 0.0 || !std::isfinite(determinant)) return false;
    for (int k = 0; k < 9; ++k) inverse.h[k] = adjugate[k] / determinant;
    return true;
}

// Scales so that h[8] becomes 1: with h[8] = 2 every entry is halved.
bool normalizeHomography(Homography& H) {
    double scale = H.h[8];
    if (scale == 0.0) return false;
    for (double& value : H.h) value /= scale;
    return true;
}

HomographyRead readHomography(std::istream& in, Homography& H) {
    Homography read;
    for (double& value : read.h) {
        if (!(in >> value)) return HomographyRead::tooFewNumbers;
    }
    H = read;
    return HomographyRead::ok;
}

HomographyRead readHomographyFile(const std::string& path, Homography& H) {
    std::ifstream in(path);
    if (!in) return HomographyRead::cannotOpen;
    return readHomography(in, H);
}

std::string homographyFileText(const Homography& H) {
    std::string text;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            char entry[64];
            snprintf(entry, sizeof entry, kEntryFormat, H.h[row * 3 + column]);
            text += entry;
            text += column < 2 ? ' ' : '\n';
        }
    return text;
}

// Rounds each entry through the file's text: 1/3 becomes 0.33333333333.
Homography homographyAsStored(const Homography& H) {
    Homography stored;
    for (int k = 0; k < 9; ++k) {
        char text[64];
        snprintf(text, sizeof text, kEntryFormat, H.h[k]);
        stored.h[k] = strtod(text, nullptr);
    }
    return stored;
}
