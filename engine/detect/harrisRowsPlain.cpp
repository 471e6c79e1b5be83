// The Harris row steps in plain C++, the reference order for the vector sets (harrisStream.cpp
// picks the set per path).
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/detect/internal/harrisRows.h"
#include "engine/pixels/prepare.h"
#include "imagelib/convert.h"
#include "imagelib/convolve.h"

namespace features {

namespace {

const double kHighest = std::numeric_limits<float>::max();

// Clamped as Convolve2D clamps; NaN passes through.
float clampToFloat(double sum) {
    if (sum > kHighest) sum = kHighest;
    if (sum < -kHighest) sum = -kHighest;
    return static_cast<float>(sum);
}

void grayPlain(const float* rgb, float* gray, int width) {
    const float lo = -std::numeric_limits<float>::max();
    const float hi = std::numeric_limits<float>::max();
    for (int x = 0; x < width; ++x, rgb += 3) {
        float v = GraySum(rgb[0], rgb[1], rgb[2]);
        if (v > hi) v = hi;
        if (v < lo) v = lo;
        gray[x] = v;
    }
}

// Values from 0 to 1 sum to well inside the float range: no clamp.
void grayFromBytesPlain(const unsigned char* rgb, float* gray, int width) {
    for (int x = 0; x < width; ++x, rgb += 3) gray[x] = GraySum(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
}

// Rows outside the image and the pad columns hold zeros. A zero tap adds w * 0 = +-0 to the
// sum, and a sum that starts at +0 never becomes -0 under round-to-nearest, so adding it leaves
// the sum exactly as skipping it would.
void gradientsPlain(const float* const rows[3], double* gx, double* gy, int width, const HarrisWeights& w) {
    for (int x = 0; x < width; ++x) {
        double sumX = 0.0, sumY = 0.0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const float s = rows[j][x + i - 1];
                sumX += static_cast<double>(w.sobelX[i * 3 + j] * s);
                sumY += static_cast<double>(w.sobelY[i * 3 + j] * s);
            }
        }
        gx[x] = clampToFloat(sumX);
        gy[x] = clampToFloat(sumY);
    }
}

// Zero columns outside add (w * 0) * 0 = +0, which leaves each sum as it was (above).
void strengthStepPlain(const double* gx, const double* gy, const StrengthSums sums[5], float* out, int width,
                       const HarrisWeights& w) {
    for (int x = 0; x < width; ++x) {
        for (int dy = 0; dy < 5; ++dy) {
            double a = dy == 0 ? 0.0 : sums[dy].a[x];
            double b = dy == 0 ? 0.0 : sums[dy].b[x];
            double d = dy == 0 ? 0.0 : sums[dy].d[x];
            for (int dx = -2; dx <= 2; ++dx) {
                const double weight = w.window[dy * 5 + dx + 2];
                const double ga = gx[x + dx];
                const double gb = gy[x + dx];
                const double wa = weight * ga;
                a += wa * ga;
                b += wa * gb;
                d += (weight * gb) * gb;
            }
            if (dy < 4) {
                sums[dy].a[x] = a;
                sums[dy].b[x] = b;
                sums[dy].d[x] = d;
                continue;
            }
            // The off-diagonal entry is summed the same way twice, so c equals b.
            const double det = a * d - b * b;
            const double trace = a + d;
            out[x] = static_cast<float>(trace != 0.0 ? det / trace : 0.0);
        }
    }
}

void bytesPlain(const float* row, unsigned char* out, int width) {
    for (int x = 0; x < width; ++x) out[x] = floatToByte(row[x]);
}

// A NaN neighbour is never >= anything, so leaving it out of the maximum changes no answer.
void rowMaxPlain(const float* row, float* rowMax, int width) {
    for (int x = 0; x < width; ++x) {
        float largest = -std::numeric_limits<float>::infinity();
        for (int dx = -3; dx <= 2; ++dx)
            if (row[x + dx] > largest) largest = row[x + dx];
        rowMax[x] = largest;
    }
}

// Comparing floats equals comparing them widened. Minus infinity outside is never >= a
// candidate (at least 0.01, or NaN, which nothing is >=).
void maximaPlain(const float* row, const float* const rowMaxes[5], unsigned char* out, int width,
                 const HarrisWeights& w) {
    for (int x = 0; x < width; ++x) {
        const float v = row[x];
        bool isMaximum = !(v < w.strengthThreshold);
        for (int k = 0; k < 5 && isMaximum; ++k) isMaximum = !(rowMaxes[k][x] >= v);
        for (int dx = -3; dx <= 2 && isMaximum; ++dx) isMaximum = dx == 0 || !(row[x + dx] >= v);
        out[x] = isMaximum ? 255 : 0;
    }
}

float orientationPlain(const float* const rows[9], int x, const HarrisWeights& w) {
    // Inside the image every tap reaches at most four columns right of x.
    return orientationFromRows(rows, x, x + 5, w);
}

void orientationsPlain(const float* const rows[9], const int* xs, int count, float* out, const HarrisWeights& w) {
    for (int k = 0; k < count; ++k) out[k] = orientationPlain(rows, xs[k], w);
}

float thresholdAsFloat() {
    const double threshold = 0.01;
    float t = static_cast<float>(threshold);
    if (static_cast<double>(t) < threshold) t = std::nextafter(t, std::numeric_limits<float>::infinity());
    return t;
}

HarrisWeights makeWeights() {
    static const double window[25] = {
        0.003663, 0.014652,  0.025641,  0.014652,  0.003663,  //
        0.014652, 0.0586081, 0.0952381, 0.0586081, 0.014652,  //
        0.025641, 0.0952381, 0.150183,  0.0952381, 0.025641,  //
        0.014652, 0.0586081, 0.0952381, 0.0586081, 0.014652,  //
        0.003663, 0.014652,  0.025641,  0.014652,  0.003663,
    };
    HarrisWeights w;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            w.sobelX[i * 3 + j] = KernelSobelX.Sample(i, j, 0);
            w.sobelY[i * 3 + j] = KernelSobelY.Sample(i, j, 0);
        }
    }
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) w.gauss[i * 7 + j] = KernelGauss7x7.Sample(i, j, 0);
    for (int k = 0; k < 25; ++k) w.window[k] = window[k];
    w.strengthThreshold = thresholdAsFloat();
    return w;
}

}  // namespace

const HarrisWeights& harrisWeights() {
    // Made on first use: the built-in kernels are bound during another file's static initialisation.
    static const HarrisWeights weights = makeWeights();
    return weights;
}

bool symmetricWindowRows(const HarrisWeights& w) {
    for (int dy = 0; dy < 2; ++dy)
        for (int k = 0; k < 5; ++k)
            if (!(w.window[dy * 5 + k] == w.window[(4 - dy) * 5 + k])) return false;
    return true;
}

bool symmetricWindowColumns(const HarrisWeights& w) {
    for (int dy = 0; dy < 5; ++dy)
        for (int k = 0; k < 2; ++k)
            if (!(w.window[dy * 5 + k] == w.window[dy * 5 + 4 - k])) return false;
    return true;
}

bool standardSobel(const HarrisWeights& w) {
    const float x[9] = {-1, -2, -1, 0, 0, 0, 1, 2, 1};
    const float y[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
    for (int k = 0; k < 9; ++k)
        if (!(w.sobelX[k] == x[k] && w.sobelY[k] == y[k])) return false;
    return true;
}

float orientationFromRows(const float* const rows[9], int x, int width, const HarrisWeights& w) {
    // The smoothed value at (x + ox, y + oy), |ox|, |oy| <= 1; taps outside the image skipped.
    float blurred[3][3];
    for (int oy = -1; oy <= 1; ++oy) {
        // The taps inside the image, as ranges, so that the loops test no tap: rows j in
        // [firstJ, endJ) are present (the missing ones are the image's first or last rows).
        int firstJ = 0, endJ = 7;
        while (firstJ < 7 && !rows[4 + oy + firstJ - 3]) ++firstJ;
        while (endJ > firstJ && !rows[4 + oy + endJ - 1 - 3]) --endJ;
        for (int ox = -1; ox <= 1; ++ox) {
            const int firstI = std::max(0, 3 - x - ox), endI = std::min(7, width + 3 - x - ox);
            double sum = 0.0;
            for (int i = firstI; i < endI; ++i) {
                const int sx = x + ox + i - 3;
                for (int j = firstJ; j < endJ; ++j)
                    sum += static_cast<double>(w.gauss[i * 7 + j] * rows[4 + oy + j - 3][sx]);
            }
            blurred[oy + 1][ox + 1] = clampToFloat(sum);
        }
    }
    double sumX = 0.0, sumY = 0.0;
    for (int i = 0; i < 3; ++i) {
        const int sx = x + i - 1;
        if (sx < 0 || sx >= width) continue;
        for (int j = 0; j < 3; ++j) {
            if (!rows[4 + j - 1]) continue;
            const float s = blurred[j][i];
            sumX += static_cast<double>(w.sobelX[i * 3 + j] * s);
            sumY += static_cast<double>(w.sobelY[i * 3 + j] * s);
        }
    }
    return static_cast<float>(
        std::atan2(static_cast<double>(clampToFloat(sumY)), static_cast<double>(clampToFloat(sumX))));
}

float orientationFromBlurred(const float blurred[3][4], const HarrisWeights& w) {
    double sumX = 0.0, sumY = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float s = blurred[j][i];
            sumX += static_cast<double>(w.sobelX[i * 3 + j] * s);
            sumY += static_cast<double>(w.sobelY[i * 3 + j] * s);
        }
    }
    return static_cast<float>(
        std::atan2(static_cast<double>(clampToFloat(sumY)), static_cast<double>(clampToFloat(sumX))));
}

const HarrisRowKernels& harrisRowKernelsPlain() {
    static const HarrisRowKernels kernels = {grayPlain,         grayFromBytesPlain, gradientsPlain,
                                             strengthStepPlain, bytesPlain,         rowMaxPlain,
                                             maximaPlain,       orientationPlain,   orientationsPlain};
    return kernels;
}

}  // namespace features
