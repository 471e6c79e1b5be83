// Band-pass planes of the scale pyramid and their extrema in position and scale.
#include "engine/detect/internal/orientedPatchBlobs.h"

#include <algorithm>
#include <cmath>

#include "engine/detect/internal/patchKernels.h"

namespace features {

// The blur is tracked as a variance because the variances of successive Gaussian blurs add while
// their sigmas do not; the root is taken only for the value handed out. Zero levels give an empty
// list.
std::vector<double> levelBlurs(const PyramidSettings& settings, double photoSigma, int levels) {
    std::vector<double> blurs;
    // For example, a photoSigma of 0.5 and a baseSigma of 1.2 give 0.25 + 1.44 = 1.69, a blur of
    // 1.3 pixels for level 0.
    double variance = photoSigma * photoSigma + settings.baseSigma * settings.baseSigma;
    for (int k = 0; k < levels; ++k) {
        blurs.push_back(std::sqrt(variance));
        // The division turns the variance into pixels of the coarser level, so it must come before
        // levelSigma is added, which is already in those pixels. From 1.69 with ratio 2 and
        // levelSigma 1: (1.69 + 0.167) / 4 + 1 = 1.46, a blur of 1.21.
        variance =
            (variance + 1.0 / 6.0) / (settings.ratio * settings.ratio) + settings.levelSigma * settings.levelSigma;
    }
    return blurs;
}

void levelBandPass(const PyramidLevel& level, const std::vector<float>& halfKernel, std::vector<float>& band,
                   std::vector<float>& scratch) {
    const std::size_t pixels = static_cast<std::size_t>(level.width) * level.height;
    band.resize(pixels);
    // The band first holds the smoothed plane and is then overwritten by the difference, so it
    // must not be the level's own plane.
    smoothPlane(level.plane.data(), level.width, level.height, halfKernel, band.data(), scratch);
    for (std::size_t i = 0; i < pixels; ++i) band[i] = level.plane[i] - band[i];
}

namespace {

// Whether v (times sign, so maxima and minima are one case) beats the 3 x 3 pixels of another
// level nearest to the position (x, y) of level k.
bool beatsLevel(const ScalePyramid& pyramid, const std::vector<float>& band, int k, int x, int y, int other, float v,
                float sign) {
    double ox, oy;
    mapPosition(pyramid, k, x, y, other, ox, oy);
    const PyramidLevel& target = pyramid.levels[other];
    const int cx = static_cast<int>(std::lround(ox));
    const int cy = static_cast<int>(std::lround(oy));
    // The block is clipped to the other level. The negated test also rejects ties and NaN. For a
    // minimum of -3 (sign -1), a neighbour of -2 is beaten as 3 > 2, and one of +5 as 3 > -5.
    for (int yy = std::max(cy - 1, 0); yy <= std::min(cy + 1, target.height - 1); ++yy)
        for (int xx = std::max(cx - 1, 0); xx <= std::min(cx + 1, target.width - 1); ++xx)
            if (!(sign * v > sign * band[static_cast<std::size_t>(yy) * target.width + xx])) return false;
    return true;
}

// An empty plane counts as missing: detectOrientedPatches leaves planes empty before they are made
// and after their memory is handed on.
bool hasBand(const std::vector<std::vector<float>>& bands, int k) {
    return k >= 0 && k < static_cast<int>(bands.size()) && !bands[k].empty();
}

}  // namespace

void findLevelBlobs(const ScalePyramid& pyramid, const std::vector<std::vector<float>>& bands, int k, float threshold,
                    int border, double edgeRatio, std::vector<CornerCandidate>& blobs) {
    const PyramidLevel& level = pyramid.levels[k];
    const int width = level.width, height = level.height;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::vector<float>& band = bands[k];
    // A border of at least 1 keeps the reads of the eight neighbours inside the plane.
    border = std::max(border, 1);
    // With an edgeRatio of 10 the limit is 121 / 10 = 12.1.
    const double edgeLimit = (edgeRatio + 1.0) * (edgeRatio + 1.0) / edgeRatio;
    const PatchKernels& kernels = patchKernels(activeSimdPath());
    for (int y = border; y < height - border; ++y) {
        const float* up = band.data() + (y - 1) * w;
        const float* row = up + w;
        const float* down = row + w;
        // The search resumes one pixel after each hit, so every rejection below can simply
        // continue.
        for (int x = kernels.nextExtremum(up, row, down, border, width - border, threshold); x < width - border;
             x = kernels.nextExtremum(up, row, down, x + 1, width - border, threshold)) {
            const float raw = row[x];
            // An infinite response can beat finite neighbours but would make the Hessian below
            // meaningless.
            if (!std::isfinite(raw)) continue;
            const float sign = raw > 0.0f ? 1.0f : -1.0f;
            const float v = sign * raw;
            if (hasBand(bands, k - 1) && !beatsLevel(pyramid, bands[k - 1], k, x, y, k - 1, raw, sign)) continue;
            if (hasBand(bands, k + 1) && !beatsLevel(pyramid, bands[k + 1], k, x, y, k + 1, raw, sign)) continue;
            // The Hessian of the signed response; a peak has dxx, dyy < 0.
            const double c = v;
            const double l = sign * row[x - 1], r = sign * row[x + 1];
            const double u = sign * up[x], d = sign * down[x];
            const double dx = 0.5 * (r - l);
            const double dy = 0.5 * (d - u);
            const double dxx = r - 2.0 * c + l;
            const double dyy = d - 2.0 * c + u;
            const double dxy = 0.25 * (sign * (static_cast<double>(down[x + 1]) - down[x - 1]) -
                                       sign * (static_cast<double>(up[x + 1]) - up[x - 1]));
            const double det = dxx * dyy - dxy * dxy;
            const double trace = dxx + dyy;
            // A determinant not above 0 means a saddle or a flat direction, and the negated tests
            // drop NaN too. With the limit 12.1, curvatures -4 and -1 pass (25 < 48.4), while -20
            // and -1 are a line (441 against 242).
            if (!(det > 0.0) || !(trace * trace < edgeLimit * det)) continue;
            CornerCandidate blob;
            blob.level = k;
            blob.x = x;
            blob.y = y;
            blob.strength = v;
            // The offset is where the fitted quadratic's gradient vanishes, held to half a pixel.
            // With dxy = 0 and left, centre, right of 2, 4, 3, dx is 0.5 and dxx is -3, so the
            // peak lies 0.17 to the right.
            if (dxx < 0.0) {
                blob.offsetX = std::min(std::max((-dyy * dx + dxy * dy) / det, -0.5), 0.5);
                blob.offsetY = std::min(std::max((dxy * dx - dxx * dy) / det, -0.5), 0.5);
            }
            blobs.push_back(blob);
        }
    }
}

double blobScaleOffset(const ScalePyramid& pyramid, const std::vector<std::vector<float>>& bands,
                       const CornerCandidate& blob) {
    const int k = blob.level;
    if (!hasBand(bands, k - 1) || !hasBand(bands, k + 1)) return 0.0;
    auto sizeAt = [&](int other) {
        double ox, oy;
        mapPosition(pyramid, k, blob.x, blob.y, other, ox, oy);
        const PyramidLevel& target = pyramid.levels[other];
        // Unlike beatsLevel, which clips its block, this clamps the position, so there is one
        // pixel to read even at the edge.
        const int cx = std::min(std::max(static_cast<int>(std::lround(ox)), 0), target.width - 1);
        const int cy = std::min(std::max(static_cast<int>(std::lround(oy)), 0), target.height - 1);
        return std::fabs(static_cast<double>(bands[other][static_cast<std::size_t>(cy) * target.width + cx]));
    };
    const double below = sizeAt(k - 1), centre = blob.strength, above = sizeAt(k + 1);
    const double curvature = below - 2.0 * centre + above;
    if (!(curvature < 0.0)) return 0.0;
    // Sizes 2, 4, 3 on levels k - 1, k, k + 1 give a curvature of -3 and an offset of 0.5 * (-1) /
    // -3 = 0.17, toward the larger neighbour.
    return std::min(std::max(0.5 * (below - above) / curvature, -0.5), 0.5);
}

}  // namespace features
