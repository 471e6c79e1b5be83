// Homography arithmetic and the homography file.
#include "engine/features/homography.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/extractedNumbers.h"
#include "support/inputFile.h"

namespace features {

namespace {

// Applies, multiplies, inverts and rescales 3 x 3 matrices kept row by row in nine doubles, and
// moves them to and from text. No function keeps state between calls, and results come back by
// value or through reference parameters. homographyFileText and homographyAsStored share this one
// entry format, so both round alike; its eleven significant digits are fewer than a double holds,
// so a stored matrix can differ slightly from the one in memory.
const char kEntryFormat[] = "%.10e";

}  // namespace

// Scaling all nine entries changes nothing, since w scales too: twice the identity sends (3, 4) to
// (6 / 2, 8 / 2). A point with w = 0 gives infinities or NaN, unchecked.
void projectPoint(double x, double y, const Homography& H, double& xNew, double& yNew) {
    const double* h = H.h;
    double w = h[6] * x + h[7] * y + h[8];
    xNew = (h[0] * x + h[1] * y + h[2]) / w;
    yNew = (h[3] * x + h[4] * y + h[5]) / w;
}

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

Homography inverseHomography(const Homography& H) {
    const double* h = H.h;
    const double determinant =
        h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) + h[2] * (h[3] * h[7] - h[4] * h[6]);
    // Cofactors, transposed: the adjugate.
    const double adjugate[9] = {h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
                                h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
                                h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
    Homography inverse;
    // For diag(2, 4, 1) the determinant is 8 and the adjugate diag(4, 2, 8), giving diag(0.5,
    // 0.25, 1).
    for (int k = 0; k < 9; ++k) inverse.h[k] = adjugate[k] / determinant;
    return inverse;
}

bool invertHomography(const Homography& H, Homography& inverse) {
    const double* h = H.h;
    const double determinant =
        h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) + h[2] * (h[3] * h[7] - h[4] * h[6]);
    // NaN compares unequal to 0, so isfinite is what catches it, along with overflow. Only an
    // exact zero counts as singular.
    if (determinant == 0.0 || !std::isfinite(determinant)) return false;
    inverse = inverseHomography(H);
    return true;
}

bool normalizeHomography(Homography& H) {
    double scale = H.h[8];
    if (scale == 0.0) return false;
    for (double& value : H.h) value /= scale;
    return true;
}

bool readHomographyFile(const std::string& path, Homography& H, std::string& problem) {
    std::string text;
    const bool read = readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxHomographyFileBytes, problem);
    if (!read && !inputOpens(path)) {
        problem = "couldn't open homography file " + path;
        return false;
    }
    // What opens but cannot be read (a folder) reads as holding no numbers, as a stream reads it.
    ExtractedNumbers in(text.data(), text.size());
    // Filled apart from H, so that a file ending early leaves H untouched.
    Homography numbers;
    for (double& value : numbers.h) {
        if (!read || !in.read(value)) {
            problem = "couldn't read nine numbers from homography file " + path;
            return false;
        }
    }
    H = numbers;
    return true;
}

std::string homographyFileText(const Homography& H) {
    std::string text;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            char entry[64];
            // An entry takes at most 18 characters when finite, as in -1.2345678901e+100, well
            // within the buffer.
            snprintf(entry, sizeof entry, kEntryFormat, H.h[row * 3 + column]);
            text += entry;
            text += column < 2 ? ' ' : '\n';
        }
    return text;
}

Homography homographyAsStored(const Homography& H) {
    Homography stored;
    for (int k = 0; k < 9; ++k) {
        char text[64];
        snprintf(text, sizeof text, kEntryFormat, H.h[k]);
        // Parsing the printed digits back does the rounding: 1/3 becomes 0.33333333333.
        stored.h[k] = strtod(text, nullptr);
    }
    return stored;
}

}  // namespace features
