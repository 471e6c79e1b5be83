// The gray scale pyramid: level sizes, smoothing, resampling and the map between levels.
#include "engine/detect/scalePyramid.h"

#include <algorithm>
#include <cmath>

#include "engine/detect/internal/patchKernels.h"

namespace features {

// Builds the pyramid by smoothing the gray plane once and then repeatedly shrinking and smoothing
// the last level until a side would get too short. The half kernels made here feed smoothPlane,
// which runs the row steps of the active SIMD path, first across and then down. Resampling and
// position mapping use the same centre-based formula in opposite directions, so a change to one
// must be made to the other. Kernels need a sigma above 0, because the weights divide by its
// square.
std::vector<float> gaussianHalfKernel(double sigma) {
    // Sigma 1 gives radius 3 and sigma 2 gives radius 6; a very small sigma still gets one side
    // tap.
    const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> weights(radius + 1);
    double sum = 0.0;
    for (int i = 0; i <= radius; ++i) {
        weights[i] = std::exp(-0.5 * i * i / (sigma * sigma));
        // Side taps count twice because each is applied on both sides, so half[0] plus twice the
        // rest comes to 1 and a constant plane keeps its value.
        sum += i == 0 ? weights[i] : 2.0 * weights[i];
    }
    std::vector<float> half(radius + 1);
    for (int i = 0; i <= radius; ++i) half[i] = static_cast<float>(weights[i] / sum);
    return half;
}

// The first pass writes the whole plane to scratch before the second touches dst, which is what
// lets src and dst be the same plane. src must not lie inside scratch, since the resize may move
// it.
void smoothPlane(const float* src, int width, int height, const std::vector<float>& half, float* dst,
                 std::vector<float>& scratch) {
    if (width <= 0 || height <= 0) return;
    const PatchKernels& kernels = patchKernels(activeSimdPath());
    const int radius = static_cast<int>(half.size()) - 1;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t pixels = w * static_cast<std::size_t>(height);
    // Room for the horizontally smoothed plane followed by one padded row: 100 by 50 with radius 6
    // needs 5000 + 100 + 12 floats.
    scratch.resize(pixels + w + 2 * radius);
    float* across = scratch.data();
    float* padded = scratch.data() + pixels;
    for (int y = 0; y < height; ++y) {
        const float* row = src + y * w;
        // Repeats the edge pixels radius times on each side, as the horizontal step reads that far
        // beyond the row.
        for (int i = 0; i < radius; ++i) {
            padded[i] = row[0];
            padded[radius + width + i] = row[width - 1];
        }
        std::copy(row, row + width, padded + radius);
        kernels.smoothAcross(padded + radius, w, half.data(), radius, across + y * w);
    }
    std::vector<const float*> rows(2 * radius + 1);
    for (int y = 0; y < height; ++y) {
        // Clamping the row index replicates the top and bottom rows without copying: for y = 0 and
        // radius 2 the rows are 0, 0, 0, 1, 2.
        for (int i = -radius; i <= radius; ++i)
            rows[radius + i] = across + std::min(std::max(y + i, 0), height - 1) * w;
        kernels.smoothDown(rows.data(), w, half.data(), radius, dst + y * w);
    }
}

namespace {

// Source index and weight of the next sample for each destination pixel along one axis.
struct Taps {
    std::vector<int> first;
    std::vector<float> weight;  // of first + 1
};

// Pixel centres sit at integers, hence the 0.5 terms around the scaling about the centre. From 100
// to 84 samples at ratio 1.1892, pixel 0 lands at (0.5 - 42) * 1.1892 + 49.5, about 0.148, giving
// first 0 and weight 0.148.
Taps resampleTaps(int fromSide, int toSide, double ratio) {
    Taps taps;
    taps.first.resize(toSide);
    taps.weight.resize(toSide);
    const double fromCentre = 0.5 * fromSide;
    const double toCentre = 0.5 * toSide;
    for (int i = 0; i < toSide; ++i) {
        double position = (i + 0.5 - toCentre) * ratio + fromCentre - 0.5;
        position = std::min(std::max(position, 0.0), static_cast<double>(fromSide - 1));
        int first = static_cast<int>(std::floor(position));
        // Keeps first + 1 inside the source: with 8 samples, position 7 becomes first 6 with
        // weight 1. A single sample gives first 0, and its weight is 0.
        if (first >= fromSide - 1) first = std::max(fromSide - 2, 0);
        taps.first[i] = first;
        taps.weight[i] = fromSide > 1 ? static_cast<float>(position - first) : 0.0f;
    }
    return taps;
}

// The caller sets the size of to beforehand; its plane is allocated here. Each output row blends
// two source rows horizontally, then mixes the two results vertically.
void resample(const PyramidLevel& from, PyramidLevel& to, double ratio, std::vector<float>& rowBuffer) {
    const Taps across = resampleTaps(from.width, to.width, ratio);
    const Taps down = resampleTaps(from.height, to.height, ratio);
    to.plane.resize(static_cast<std::size_t>(to.width) * to.height);
    rowBuffer.resize(2 * static_cast<std::size_t>(to.width));
    float* upper = rowBuffer.data();
    float* lower = upper + to.width;
    // A source with one row or column has no next sample, so the step becomes 0 and both taps read
    // the same value.
    const int nextRow = from.height > 1 ? 1 : 0;
    const int nextColumn = from.width > 1 ? 1 : 0;
    for (int y = 0; y < to.height; ++y) {
        const float* a = &from.plane[static_cast<std::size_t>(down.first[y]) * from.width];
        const float* b = a + static_cast<std::size_t>(nextRow) * from.width;
        for (int x = 0; x < to.width; ++x) {
            const int i = across.first[x];
            const float t = across.weight[x];
            upper[x] = a[i] + t * (a[i + nextColumn] - a[i]);
            lower[x] = b[i] + t * (b[i + nextColumn] - b[i]);
        }
        const float s = down.weight[y];
        float* out = &to.plane[static_cast<std::size_t>(y) * to.width];
        for (int x = 0; x < to.width; ++x) out[x] = upper[x] + s * (lower[x] - upper[x]);
    }
}

}  // namespace

// settings.ratio must be above 1, otherwise the sides never shrink and the loop has no end. A too
// small image leaves the level list empty, with the ratio still set.
void buildScalePyramid(const float* gray, int width, int height, const PyramidSettings& settings,
                       ScalePyramid& pyramid) {
    pyramid.ratio = settings.ratio;
    pyramid.levels.clear();
    if (width < settings.smallestSide || height < settings.smallestSide) return;
    std::vector<float> scratch;
    PyramidLevel base;
    base.width = width;
    base.height = height;
    base.plane.resize(static_cast<std::size_t>(width) * height);
    smoothPlane(gray, width, height, gaussianHalfKernel(settings.baseSigma), base.plane.data(), scratch);
    pyramid.levels.push_back(std::move(base));
    const std::vector<float> levelKernel = gaussianHalfKernel(settings.levelSigma);
    for (;;) {
        // This reference is valid only until the push_back below, which may move the levels.
        const PyramidLevel& last = pyramid.levels.back();
        const int nextWidth = static_cast<int>(std::floor(last.width / settings.ratio));
        const int nextHeight = static_cast<int>(std::floor(last.height / settings.ratio));
        if (nextWidth < settings.smallestSide || nextHeight < settings.smallestSide) break;
        PyramidLevel next;
        next.width = nextWidth;
        next.height = nextHeight;
        // Uses the exact ratio, not the quotient of the rounded sides: 100 shrinks to 84, yet the
        // scale is 1.1892 and not 100 / 84. resample uses the same ratio, which keeps mapPosition
        // consistent with the pixels.
        next.scale = last.scale * settings.ratio;
        resample(last, next, settings.ratio, scratch);
        smoothPlane(next.plane.data(), nextWidth, nextHeight, levelKernel, next.plane.data(), scratch);
        pyramid.levels.push_back(std::move(next));
    }
}

// Both indices must name existing levels, and the result is not clamped to the target level. With
// widths 100 and 84, x = 49.5 on level 0, its centre, maps to 41.5 on level 1.
void mapPosition(const ScalePyramid& pyramid, int from, double x, double y, int to, double& toX, double& toY) {
    const PyramidLevel& a = pyramid.levels[from];
    const PyramidLevel& b = pyramid.levels[to];
    const double factor = a.scale / b.scale;
    toX = (x + 0.5 - 0.5 * a.width) * factor + 0.5 * b.width - 0.5;
    toY = (y + 0.5 - 0.5 * a.height) * factor + 0.5 * b.height - 0.5;
}

}  // namespace features
