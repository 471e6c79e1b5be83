// The Harris detector as one pass over the image rows, with small rings of working rows.
#include "engine/detect/internal/harrisStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/detect/internal/harrisRows.h"
#include "support/simdPath.h"

namespace features {

namespace {

// A ring of `count` rows of `stride` elements, each starting `padLeft` elements in; row y lives
// in slot y % count. Everything starts as `fill`.
template <class T>
class RowRing {
public:
    RowRing(int count, size_t stride, int padLeft, T fill)
        : count_(count), padLeft_(padLeft), stride_(stride), data_(stride_ * (count + 1), fill) {}
    T* row(int y) { return &data_[(y % count_) * stride_ + padLeft_]; }
    // A row of pad values, standing for the rows above and below the image.
    T* outside() { return &data_[count_ * stride_ + padLeft_]; }
    T* rowOrOutside(int y, int height) { return y >= 0 && y < height ? row(y) : outside(); }

private:
    int count_;
    int padLeft_;
    size_t stride_;
    std::vector<T> data_;
};

// Rows kept: gray for the 3 x 3 gradients and the 9 x 9 reach of a feature's orientation, the
// running window sums of the five output rows a gradient row reaches, strength and row maxima for
// the 6 x 6 maximum window.
const int kGrayRows = 10;
const int kSumRows = 5;
const int kStrengthRows = 6;
const int kDescriptorRadius = 2;

// Rows of doubles start on a cache line (the pads are whole lines), so that no vector load or
// store of them straddles two lines, which costs the processor twice.
const int kLineDoubles = 8;
double* lineAligned(double* p) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    return p + ((64 - address % 64) % 64) / sizeof(double);
}

// The 5 x 5 gray values around column x of rows[4], top row first; 0 outside the image.
std::vector<double> grayPatch(const float* const rows[9], int x, int width) {
    const int side = 2 * kDescriptorRadius + 1;
    std::vector<double> values(static_cast<std::size_t>(side * side));
    double* out = values.data();
    for (int dy = -kDescriptorRadius; dy <= kDescriptorRadius; ++dy) {
        const float* row = rows[4 + dy];
        for (int dx = -kDescriptorRadius; dx <= kDescriptorRadius; ++dx) {
            const int sx = x + dx;
            *out++ = row && sx >= 0 && sx < width ? oneNaN(row[sx]) : 0.0;
        }
    }
    return values;
}

// The features of row y, whose maxima bytes are given, and whose gray rows y - 4 .. y + 4 are
// grayRows (null outside the image). The orientations of a row's inner features are made together.
void appendRowFeatures(const unsigned char* maxima, const float* const grayRows[9], int y, int width, int height,
                       const HarrisRowKernels& kernels, const HarrisWeights& w, const HarrisStreamOutputs& outputs,
                       std::vector<int>& innerColumns, std::vector<float>& innerOrientations) {
    const bool innerRow = y >= 4 && y < height - 4;
    // The inner features of a row are one run in the list: only the four columns at each end are not inner.
    std::size_t firstInner = 0;
    innerColumns.clear();
    for (int x = 0; x < width; ++x) {
        // Most of a row holds no maximum: pass over eight zero bytes at a time.
        if (x + 8 <= width) {
            std::uint64_t eight;
            std::memcpy(&eight, maxima + x, sizeof eight);
            if (eight == 0) {
                x += 7;
                continue;
            }
        }
        if (maxima[x] == 0) continue;
        outputs.features->emplace_back();
        Feature& feature = outputs.features->back();
        feature.type = outputs.featureType;
        feature.x = x;
        feature.y = y;
        if (innerRow && x >= 4 && x < width - 4) {
            if (innerColumns.empty()) firstInner = outputs.features->size() - 1;
            innerColumns.push_back(x);
        } else {
            feature.orientation = oneNaN(orientationFromRows(grayRows, x, width, w));
        }
        feature.descriptor = grayPatch(grayRows, x, width);
    }
    if (innerColumns.empty()) return;
    innerOrientations.resize(innerColumns.size());
    kernels.orientations(grayRows, innerColumns.data(), static_cast<int>(innerColumns.size()), innerOrientations.data(),
                         w);
    for (std::size_t k = 0; k < innerColumns.size(); ++k)
        (*outputs.features)[firstInner + k].orientation = oneNaN(innerOrientations[k]);
}

}  // namespace

const HarrisRowKernels& harrisRowKernels(SimdPath path) {
    static const SimdKernels<HarrisRowKernels> kernels{harrisRowKernelsPlain(), harrisRowKernelsAvx2(),
                                                       harrisRowKernelsAvx512()};
    return kernels.forPath(path);
}

namespace {

// The working rows of one pass: rings of the gray, strength and row-maximum rows, the newest
// gradient row, the running window sums and one row of maxima bytes.
struct HarrisPassRows {
    HarrisPassRows(int width, int height, bool wantMaxima)
        : height(height),
          gradientStride(static_cast<size_t>(kGradientPadLeft) + strengthSumsLength(width) + kGradientPadRight),
          sumsLength(static_cast<size_t>(strengthSumsLength(width))),
          gray(kGrayRows, static_cast<size_t>(kGrayPadLeft) + width + kGrayPadRight, kGrayPadLeft, 0.0f),
          strength(kStrengthRows, static_cast<size_t>(kStrengthPadLeft) + width + kStrengthPadRight, kStrengthPadLeft,
                   -std::numeric_limits<float>::infinity()),
          rowMax(kStrengthRows, static_cast<size_t>(kStrengthPadLeft) + width + kStrengthPadRight, kStrengthPadLeft,
                 -std::numeric_limits<float>::infinity()),
          gradientRows(3 * gradientStride + kLineDoubles, 0.0),
          sumRows(3 * sumsLength * (kSumRows + 1) + kLineDoubles, 0.0),
          outsideStrength(strengthSumsLength(width)),
          maxima(wantMaxima ? static_cast<size_t>(width) + kMaximaPadRight : 0) {
        gx = lineAligned(gradientRows.data()) + kGradientPadLeft;
        gy = gx + gradientStride;
        zeros = gy + gradientStride;
        sumsStart = lineAligned(sumRows.data());
    }

    // Window sums of output row y in slot y % kSumRows, and one more slot for rows outside the
    // image, whose sums are thrown away.
    StrengthSums sumsOf(int row) const {
        double* a = sumsStart + 3 * sumsLength * (row >= 0 && row < height ? row % kSumRows : kSumRows);
        return StrengthSums{a, a + sumsLength, a + 2 * sumsLength};
    }

    int height;
    size_t gradientStride, sumsLength;
    RowRing<float> gray, strength, rowMax;
    // The newest gradient row, and a row of zeros for the rows above and below the image.
    std::vector<double> gradientRows;
    double* gx;
    double* gy;
    const double* zeros;
    std::vector<double> sumRows;
    double* sumsStart;
    std::vector<float> outsideStrength;
    std::vector<unsigned char> maxima;
    std::vector<int> innerColumns;
    std::vector<float> innerOrientations;
};

// Gray row t from the picture's bytes, the float RGB row or the gray band.
void addGrayRow(const ImageRows& image, int t, const HarrisRowKernels& kernels, HarrisPassRows& rows) {
    const int width = image.width(), bands = image.bands();
    if (const unsigned char* bytes = image.rgbBytes(t)) {
        kernels.grayFromBytes(bytes, rows.gray.row(t), width);
    } else if (bands == 3) {
        kernels.gray(image.row(t), rows.gray.row(t), width);
    } else {
        const float* source = image.row(t);
        float* out = rows.gray.row(t);
        for (int x = 0; x < width; ++x) out[x] = source[x * bands];
    }
}

// The gradients of row s (zeros outside the image) into the window sums of rows s - 2 .. s + 2,
// which finishes the strength of row s - 2; that row goes to the strength outputs and its row
// maxima are made.
void addGradientRow(int s, int width, const HarrisRowKernels& kernels, const HarrisWeights& w,
                    const HarrisStreamOutputs& outputs, bool wantMaxima, HarrisPassRows& rows) {
    const int height = rows.height;
    const bool inside = s >= 0 && s < height;
    if (inside) {
        const float* gray[3] = {rows.gray.rowOrOutside(s - 1, height), rows.gray.row(s),
                                rows.gray.rowOrOutside(s + 1, height)};
        kernels.gradients(gray, rows.gx, rows.gy, width, w);
    }
    const int y = s - 2;
    if (y >= height) return;
    const StrengthSums sums[5] = {rows.sumsOf(s + 2), rows.sumsOf(s + 1), rows.sumsOf(s), rows.sumsOf(s - 1),
                                  rows.sumsOf(s - 2)};
    float* out = y >= 0 ? rows.strength.row(y) : rows.outsideStrength.data();
    kernels.strengthStep(inside ? rows.gx : rows.zeros, inside ? rows.gy : rows.zeros, sums, out, width, w);
    if (y < 0) return;
    if (outputs.strength) {
        float* plane = outputs.strength->Row(y);
        for (int x = 0; x < width; ++x) plane[x] = oneNaN(out[x]);
    }
    if (outputs.strengthBytes) kernels.bytes(out, outputs.strengthBytes->Row(height - 1 - y), width);
    if (wantMaxima) kernels.rowMax(out, rows.rowMax.row(y), width);
}

// The maxima of row m, whose row maxima m - 3 .. m + 2 are made, and its features.
void addMaximaRow(int m, int width, const HarrisRowKernels& kernels, const HarrisWeights& w,
                  const HarrisStreamOutputs& outputs, HarrisPassRows& rows) {
    const int height = rows.height;
    const float* rowMaxes[5];
    for (int k = 0; k < 5; ++k) rowMaxes[k] = rows.rowMax.rowOrOutside(m + (k < 3 ? k - 3 : k - 2), height);
    kernels.maxima(rows.strength.row(m), rowMaxes, rows.maxima.data(), width, w);
    if (outputs.maxima) std::memcpy(outputs.maxima->Row(m), rows.maxima.data(), width);
    if (!outputs.features) return;
    const float* grayRows[9];
    for (int k = 0; k < 9; ++k) {
        const int row = m + k - 4;
        grayRows[k] = row >= 0 && row < height ? rows.gray.row(row) : nullptr;
    }
    appendRowFeatures(rows.maxima.data(), grayRows, m, width, height, kernels, w, outputs, rows.innerColumns,
                      rows.innerOrientations);
}

}  // namespace

void streamHarris(const ImageRows& image, const HarrisStreamOutputs& outputs) {
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return;
    const HarrisRowKernels& kernels = harrisRowKernels(activeSimdPath());
    const HarrisWeights& w = harrisWeights();
    const bool wantMaxima = outputs.maxima || outputs.features;
    HarrisPassRows rows(width, height, wantMaxima);
    // Each step t adds gray row t; every later stage trails it by the rows it looks ahead:
    // - gradients of row s = t - 1 need gray rows s - 1 .. s + 1 (lag 1); from s = -2 on, each
    //   gradient row (zeros outside the image) goes into the window sums of rows s - 2 .. s + 2,
    //   which finishes the strength of row y = t - 3 (lag 3);
    // - maxima of row m = t - 5 need row maxima m - 3 .. m + 2, the last made at this step (lag 5),
    //   and its features gray rows m - 4 .. m + 4, all still in the ring of ten.
    const int lag = wantMaxima ? 5 : 3;
    for (int t = -1; t < height + lag; ++t) {
        if (t >= 0 && t < height) addGrayRow(image, t, kernels, rows);
        addGradientRow(t - 1, width, kernels, w, outputs, wantMaxima, rows);
        const int m = t - 5;
        if (wantMaxima && m >= 0 && m < height) addMaximaRow(m, width, kernels, w, outputs, rows);
    }
}

void streamLocalMaxima(const CFloat32Image& strengthPlane, CUint8Image& maximaPlane) {
    const ImageShape shape = strengthPlane.Shape();
    const int width = shape.width;
    const int height = shape.height;
    if (width <= 0 || height <= 0) return;
    const HarrisRowKernels& kernels = harrisRowKernels(activeSimdPath());
    const HarrisWeights& w = harrisWeights();
    // Copied into padded rows so that the window needs no bounds tests.
    const size_t stride = static_cast<size_t>(kStrengthPadLeft) + width + kStrengthPadRight;
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    RowRing<float> strength(kStrengthRows, stride, kStrengthPadLeft, minusInfinity);
    RowRing<float> rowMax(kStrengthRows, stride, kStrengthPadLeft, minusInfinity);
    std::vector<unsigned char> maxima(static_cast<size_t>(width) + kMaximaPadRight);
    for (int t = 0; t < height + 2; ++t) {
        if (t < height) {
            std::memcpy(strength.row(t), strengthPlane.Row(t), sizeof(float) * width);
            kernels.rowMax(strength.row(t), rowMax.row(t), width);
        }
        const int m = t - 2;
        if (m < 0) continue;
        const float* rowMaxes[5];
        for (int k = 0; k < 5; ++k) rowMaxes[k] = rowMax.rowOrOutside(m + (k < 3 ? k - 3 : k - 2), height);
        kernels.maxima(strength.row(m), rowMaxes, maxima.data(), width, w);
        std::memcpy(maximaPlane.Row(m), maxima.data(), width);
    }
}

}  // namespace features
