// The Harris detector's per-row steps, one set per instruction set. Every set gives the same
// bits: each vector lane is one output pixel and adds its terms in the same order as the plain
// loops. The rows handed in are padded so that the loops need no bounds tests (see below).
#pragma once

#include <limits>

#include "support/simdPath.h"

namespace features {

// Every NaN the detector hands out (strength, orientation, descriptor values) is this one: which
// NaN an operation on two NaNs gives depends on the order of its operands, which the compiler and
// each vector path choose freely, and a feature file prints the sign ("nan" or "-nan").
inline float oneNaN(float v) { return v == v ? v : std::numeric_limits<float>::quiet_NaN(); }

// Weights in summation order (kernel column outer, kernel row inner), read from the built-in
// kernels, plus the structure-tensor window (row dy outer, column dx inner).
struct HarrisWeights {
    float sobelX[9];
    float sobelY[9];
    float gauss[49];
    double window[25];
    // The smallest float not below the strength threshold 0.01: for a float v,
    // (double)v < 0.01 exactly when v < strengthThreshold.
    float strengthThreshold;
};
const HarrisWeights& harrisWeights();
// Whether the window's rows dy and 4 - dy hold the same weights (the vector steps share their terms).
bool symmetricWindowRows(const HarrisWeights& w);
// Whether the window's columns dx and 4 - dx hold the same weights (the AVX2 step then shares
// terms between columns).
bool symmetricWindowColumns(const HarrisWeights& w);
// Whether the gradient weights are the standard Sobel ones, in summation order: x from
// -1 -2 -1 / 0 0 0 / 1 2 1, y from -1 0 1 / -2 0 2 / -1 0 1 (the vector steps then add and
// subtract widened values instead of multiplying).
bool standardSobel(const HarrisWeights& w);

// Padding around each row, in elements; the pads of gray and gradient rows hold zeros, those of
// strength and row-maximum rows minus infinity. A row above or below the image is a row of its
// pad value.
const int kGrayPadLeft = 16;
const int kGrayPadRight = 48;
const int kGradientPadLeft = 8;
const int kGradientPadRight = 32;
const int kStrengthPadLeft = 16;
const int kStrengthPadRight = 48;
const int kMaximaPadRight = 64;

// The running window sums of one output row, at each column: a = sum of (w gx) gx, b = sum of
// (w gx) gy, d = sum of (w gy) gy. Each holds the row's width rounded up to a multiple of 8.
struct StrengthSums {
    double* a;
    double* b;
    double* d;
};
// The length of each of a StrengthSums' three rows for a width.
inline int strengthSumsLength(int width) { return (width + 7) & ~7; }

struct HarrisRowKernels {
    // gray[x] from the three interleaved bands of rgb; writes exactly width values.
    void (*gray)(const float* rgb, float* gray, int width);
    // The same from red, green and blue bytes, each taken as byte / 255 as the float image holds
    // it: the decoded picture's row without the float row in between.
    void (*grayFromBytes)(const unsigned char* rgb, float* gray, int width);
    // The Sobel gradients of the middle row of rows[0..2] (above, at, below), clamped to floats
    // and widened; writes exactly width values of each.
    void (*gradients)(const float* const rows[3], double* gx, double* gy, int width, const HarrisWeights& w);
    // One gradient row's part of the corner strength. The row is window row dy = k of output row
    // r + 2 - k (r its own row), for k = 0 .. 4, whose running sums are sums[k]: each takes its
    // terms here (dx = -2 .. 2 in order); sums[0] starts here from zero, and the row of sums[4] is
    // finished: its strength goes to out (exactly width values). A row above or below the image
    // is a row of zeros, whose terms (+0) leave every sum as it was.
    void (*strengthStep)(const double* gx, const double* gy, const StrengthSums sums[5], float* out, int width,
                         const HarrisWeights& w);
    // out[x] = floatToByte(row[x]), as convertFloatToByte stores the strength; writes exactly
    // width values.
    void (*bytes)(const float* row, unsigned char* out, int width);
    // rowMax[x], the largest of row[x - 3 .. x + 2] that is not NaN (minus infinity if none);
    // writes exactly width values.
    void (*rowMax)(const float* row, float* rowMax, int width);
    // 255 where row (dy = 0) has a local maximum, else 0: not below the threshold, and no
    // neighbour in dy, dx = -3 .. 2 as large. rowMaxes[0..4] are the row maxima of dy = -3, -2,
    // -1, 1, 2. May write up to kMaximaPadRight bytes past width.
    void (*maxima)(const float* row, const float* const rowMaxes[5], unsigned char* out, int width,
                   const HarrisWeights& w);
    // The orientation at column x of rows[4] (rows[0..8] are dy = -4..4), for 4 <= x < width - 4
    // with all nine rows inside the image.
    float (*orientation)(const float* const rows[9], int x, const HarrisWeights& w);
    // out[k] = orientation(rows, xs[k], w) for k < count, the features of one row; vector paths
    // take several at once.
    void (*orientations)(const float* const rows[9], const int* xs, int count, float* out, const HarrisWeights& w);
};

const HarrisRowKernels& harrisRowKernels(SimdPath path);

// The orientation at column x of rows[4] anywhere in the image: rows[k] is row dy = k - 4, or
// null outside the image; taps outside are skipped.
float orientationFromRows(const float* const rows[9], int x, int width, const HarrisWeights& w);

// The orientation from the 7 x 7 Gaussian sums of rows y - 1 .. y + 1 at columns x - 1 .. x + 1
// (blurred[row][column], already clamped to floats): their Sobel gradients, clamped, and atan2.
float orientationFromBlurred(const float blurred[3][4], const HarrisWeights& w);

// The per-path sets, for harrisRowKernels.
const HarrisRowKernels& harrisRowKernelsPlain();
const HarrisRowKernels& harrisRowKernelsAvx2();
const HarrisRowKernels& harrisRowKernelsAvx512();

}  // namespace features
