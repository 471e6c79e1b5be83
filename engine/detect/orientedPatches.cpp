// The multi-scale oriented patch detector: blobs or corners per level, suppression, description.
#include "engine/detect/orientedPatches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/detect/internal/orientedPatchBlobs.h"
#include "engine/detect/internal/orientedPatchesDescriptor.h"
#include "engine/detect/internal/patchKernels.h"
#include "imagelib/convert.h"

namespace features {

// This overload is for a caller that measures a single level. Its scratch planes live only for
// this call, so a loop over levels should hold one CornerScratch and use the other overload, which
// reuses the memory.
void levelCornerStrength(const PyramidLevel& level, double integrationSigma, std::vector<float>& strength) {
    CornerScratch scratch;
    levelCornerStrength(level, integrationSigma, strength, scratch);
}

// Takes half central differences of the level, multiplies them into the three structure tensor
// products, smooths each product with a Gaussian of integrationSigma and reduces them to det /
// trace per pixel. The result is row by row without padding, width * height floats. The level
// needs at least one column, because gx[0] is written without a test.
void levelCornerStrength(const PyramidLevel& level, double integrationSigma, std::vector<float>& strength,
                         CornerScratch& planes) {
    const int width = level.width;
    const int height = level.height;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t pixels = w * height;
    const PatchKernels& kernels = patchKernels(activeSimdPath());
    std::vector<float>& xx = planes.xx;
    std::vector<float>& xy = planes.xy;
    std::vector<float>& yy = planes.yy;
    std::vector<float>& scratch = planes.smoothing;
    std::vector<float>& gx = planes.gx;
    std::vector<float>& gy = planes.gy;
    // Resizing leaves old values in place when the planes are reused. That is harmless because the
    // loop below writes every element of all five buffers.
    xx.resize(pixels);
    xy.resize(pixels);
    yy.resize(pixels);
    gx.resize(w);
    gy.resize(w);
    for (int y = 0; y < height; ++y) {
        const float* row = level.plane.data() + y * w;
        // The row above and the row below are clamped to the image, so the first and last rows use
        // half of a one-sided difference, as gx does at its ends. With a single row, up and down
        // are the same row and gy is 0.
        const float* up = level.plane.data() + std::max(y - 1, 0) * w;
        const float* down = level.plane.data() + std::min(y + 1, height - 1) * w;
        for (std::size_t x = 0; x < w; ++x) gy[x] = 0.5f * (down[x] - up[x]);
        gx[0] = width > 1 ? 0.5f * (row[1] - row[0]) : 0.0f;
        for (std::size_t x = 1; x + 1 < w; ++x) gx[x] = 0.5f * (row[x + 1] - row[x - 1]);
        if (width > 1) gx[w - 1] = 0.5f * (row[w - 1] - row[w - 2]);
        kernels.products(gx.data(), gy.data(), w, xx.data() + y * w, xy.data() + y * w, yy.data() + y * w);
    }
    const std::vector<float> kernel = gaussianHalfKernel(integrationSigma);
    // The smoothing must come before the determinant. For a single pixel the products always
    // cancel: gx = 2 and gy = 3 give 4 * 9 - 6 * 6 = 0. Only the mix of different gradient
    // directions within the window makes the strength positive.
    smoothPlane(xx.data(), width, height, kernel, xx.data(), scratch);
    smoothPlane(xy.data(), width, height, kernel, xy.data(), scratch);
    smoothPlane(yy.data(), width, height, kernel, yy.data(), scratch);
    strength.resize(pixels);
    // Each output depends on its own pixel alone, so the whole plane is handed over as one long
    // row.
    kernels.strength(xx.data(), xy.data(), yy.data(), pixels, strength.data());
}

// Appends the local maxima above the threshold in scan order and leaves what is already in the
// list, so the caller clears it between levels.
void findLevelCorners(const std::vector<float>& strength, int width, int height, int level, float threshold, int border,
                      std::vector<CornerCandidate>& corners) {
    // At least one pixel of border keeps the 3 x 3 neighbourhood inside the plane, whatever the
    // setting says.
    border = std::max(border, 1);
    const PatchKernels& kernels = patchKernels(activeSimdPath());
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = border; y < height - border; ++y) {
        const float* up = strength.data() + (y - 1) * w;
        const float* row = up + w;
        const float* down = row + w;
        // nextAbove jumps straight to the next pixel above the threshold and returns the end of
        // the range when there is none, which ends the loop. On a level narrower than two borders
        // the range is empty and nothing is found.
        for (int x = kernels.nextAbove(row, border, width - border, threshold); x < width - border;
             x = kernels.nextAbove(row, x + 1, width - border, threshold)) {
            const float v = row[x];
            // The comparisons are strict, so two equal neighbouring peaks reject each other and a
            // flat top yields no corner. A NaN neighbour also rejects the pixel, since no
            // comparison with NaN holds.
            if (!(v > row[x - 1] && v > row[x + 1] && v > up[x - 1] && v > up[x] && v > up[x + 1] && v > down[x - 1] &&
                  v > down[x] && v > down[x + 1]))
                continue;
            // An infinite strength can beat its neighbours, but the differences below would become
            // infinite and the offsets NaN.
            if (!std::isfinite(v)) continue;
            CornerCandidate corner;
            corner.level = level;
            corner.x = x;
            corner.y = y;
            corner.strength = v;
            // Quadratic through the 3 x 3 neighbourhood; its peak, at most half a pixel away.
            const double dx = 0.5 * (static_cast<double>(row[x + 1]) - row[x - 1]);
            const double dy = 0.5 * (static_cast<double>(down[x]) - up[x]);
            const double dxx = static_cast<double>(row[x + 1]) - 2.0 * v + row[x - 1];
            const double dyy = static_cast<double>(down[x]) - 2.0 * v + up[x];
            const double dxy = 0.25 * ((static_cast<double>(down[x + 1]) - down[x - 1]) - (up[x + 1] - up[x - 1]));
            const double det = dxx * dyy - dxy * dxy;
            double ox = 0.0, oy = 0.0;
            // A positive determinant with negative dxx means the fitted surface curves down in
            // every direction, so it has a real peak. Otherwise the offset stays 0, which also
            // keeps det = 0 out of the division.
            if (det > 0.0 && dxx < 0.0) {
                // One Newton step to the point where the quadratic's gradient vanishes. With dxy =
                // 0 and row values 4, 10, 8, dx is 2 and dxx is -8, so ox is 2 / 8 = 0.25, toward
                // the larger neighbour.
                ox = (-dyy * dx + dxy * dy) / det;
                oy = (dxy * dx - dxx * dy) / det;
                ox = std::min(std::max(ox, -0.5), 0.5);
                oy = std::min(std::max(oy, -0.5), 0.5);
            }
            corner.offsetX = ox;
            corner.offsetY = oy;
            corners.push_back(corner);
        }
    }
}

// Spreads the choice over the image: each candidate's radius is its distance to the nearest
// sufficiently stronger one, and the widest radii win. The result holds indices into corners,
// widest radius first. A negative keep or consider means no limit.
std::vector<int> suppressNonMaxima(const std::vector<CornerCandidate>& corners, int keep, int consider,
                                   double robustness) {
    std::vector<int> order(corners.size());
    std::iota(order.begin(), order.end(), 0);
    // Strongest first; equal strengths in list order, so the result never depends on the sort.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        // The strengths must not be NaN, since a NaN would break the consistent ordering std::sort
        // requires. findLevelCorners drops such values beforehand.
        if (corners[a].strength != corners[b].strength) return corners[a].strength > corners[b].strength;
        return a < b;
    });
    // Cutting the list here, before the pairwise loop, bounds work that can grow with the square
    // of the number of candidates.
    if (consider >= 0 && order.size() > static_cast<std::size_t>(consider)) order.resize(consider);
    const std::size_t n = order.size();
    std::vector<double> radius(n, std::numeric_limits<double>::infinity());
    for (std::size_t i = 1; i < n; ++i) {
        const CornerCandidate& a = corners[order[i]];
        double best = radius[i];
        for (std::size_t j = 0; j < i; ++j) {
            // With robustness 0.9, a strength of 8 is dominated by 10 (8 < 9) and by 9 (8 < 8.1),
            // but not by 8.5 (8 > 7.65), where the search stops.
            const CornerCandidate& b = corners[order[j]];
            // Sorted strongest first: once b no longer dominates a, nothing later does.
            if (!(a.strength < robustness * b.strength)) break;
            const double dx = static_cast<double>(a.x) - b.x;
            const double dy = static_cast<double>(a.y) - b.y;
            // Squared distances are enough because the radii are only compared with each other.
            best = std::min(best, dx * dx + dy * dy);
        }
        radius[i] = best;
    }
    std::vector<int> rank(n);
    std::iota(rank.begin(), rank.end(), 0);
    // Candidates that nothing dominates keep an infinite radius and come first. The sort has to be
    // stable so that equal radii stay strongest first.
    std::stable_sort(rank.begin(), rank.end(), [&](int a, int b) { return radius[a] > radius[b]; });
    if (keep >= 0 && rank.size() > static_cast<std::size_t>(keep)) rank.resize(keep);
    std::vector<int> chosen(rank.size());
    // rank indexes the sorted order, and order indexes the caller's list, so both steps are needed
    // to get back to the caller's indices.
    for (std::size_t i = 0; i < rank.size(); ++i) chosen[i] = order[rank[i]];
    return chosen;
}

const PatchKernels& patchKernels(SimdPath path) {
    // The table is set up once, on the first call, and later calls only select from it.
    static const SimdKernels<PatchKernels> kernels{patchKernelsPlain(), patchKernelsAvx2(), patchKernelsAvx512()};
    return kernels.forPath(path);
}

namespace {

// Gray values 0 to 255 with the image library's gray weights.
std::vector<float> grayPlane(const ImageRows& image) {
    const int width = image.width(), bands = image.bands();
    std::vector<float> gray(static_cast<std::size_t>(width) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const float* row = image.row(y);
        float* out = gray.data() + static_cast<std::size_t>(y) * width;
        // Stepping by bands skips whatever follows the third band. An image with one or two bands
        // uses its first band alone.
        if (bands >= 3) {
            for (int x = 0; x < width; ++x, row += bands) out[x] = 255.0f * GraySum(row[0], row[1], row[2]);
        } else {
            for (int x = 0; x < width; ++x, row += bands) out[x] = 255.0f * row[0];
        }
    }
    return gray;
}

// The feature budget of each level that detection runs on (both sides at least
// smallestDetectionSide): a share of the picture's in proportion to the square root of its area.
std::vector<int> levelBudgets(const ScalePyramid& pyramid, const OrientedPatchSettings& settings) {
    int detectionLevels = 0;
    double rootAreaSum = 0.0;
    for (const PyramidLevel& level : pyramid.levels) {
        // Counting stops at the first level that is too small, so budgets[k] always belongs to
        // pyramid level k.
        if (std::min(level.width, level.height) < settings.smallestDetectionSide) break;
        rootAreaSum += std::sqrt(static_cast<double>(level.width) * level.height);
        ++detectionLevels;
    }
    std::vector<int> budgets(detectionLevels);
    for (int k = 0; k < detectionLevels; ++k) {
        const PyramidLevel& level = pyramid.levels[k];
        // Levels of 400 x 400 and 200 x 200 have roots 400 and 200, so a budget of 900 splits into
        // 600 and 300. Each share is rounded on its own, so the sum can differ slightly from the
        // whole budget.
        const double share = std::sqrt(static_cast<double>(level.width) * level.height) / rootAreaSum;
        budgets[k] = static_cast<int>(std::lround(settings.featureBudget * share));
    }
    return budgets;
}

// Appends each detection level's blobs, spread within its budget, with their scales refined.
// Blobs on a level are compared with both neighbouring levels, so three band planes are held at
// a time: each is made when first needed and its memory handed on once no level needs it.
void selectBlobs(const ScalePyramid& pyramid, const std::vector<int>& budgets, const OrientedPatchSettings& settings,
                 std::vector<CornerCandidate>& selected) {
    const int detectionLevels = static_cast<int>(budgets.size());
    // One plane more than there are detection levels, if the pyramid has it, gives the last
    // detection level a coarser neighbour to compare with. Three detection levels in a pyramid of
    // five need four planes.
    std::vector<std::vector<float>> bands(std::min(detectionLevels + 1, static_cast<int>(pyramid.levels.size())));
    const std::vector<double> blurs = levelBlurs(settings.pyramid, settings.photoSigma, static_cast<int>(bands.size()));
    std::vector<float> spareBand, smoothing;
    auto makeBand = [&](int j) {
        // A non-empty plane counts as already made, and levels outside the range are skipped, so
        // the caller can ask for k - 1 to k + 1 without tests.
        if (j < 0 || j >= static_cast<int>(bands.size()) || !bands[j].empty()) return;
        bands[j].swap(spareBand);
        levelBandPass(pyramid.levels[j], gaussianHalfKernel(settings.blobStep * blurs[j]), bands[j], smoothing);
    };
    std::vector<CornerCandidate> blobs;
    for (int k = 0; k < detectionLevels; ++k) {
        for (int j = k - 1; j <= k + 1; ++j) makeBand(j);
        blobs.clear();
        findLevelBlobs(pyramid, bands, k, settings.blobThreshold, settings.border, settings.blobEdgeRatio, blobs);
        const std::vector<int> chosen =
            suppressNonMaxima(blobs, budgets[k], budgets[k] * settings.candidatesPerFeature, settings.robustness);
        for (int index : chosen) {
            CornerCandidate blob = blobs[index];
            // This has to happen before the plane of level k - 1 is given up below, because the
            // parabola reads all three levels.
            blob.scaleOffset = blobScaleOffset(pyramid, bands, blob);
            selected.push_back(blob);
        }
        if (k > 0) {
            // Level k + 1 looks back no further than level k, so this plane is finished. Clearing
            // keeps its capacity, which the next makeBand call takes over.
            bands[k - 1].swap(spareBand);
            spareBand.clear();
        }
    }
}

// Appends each detection level's corners, spread within its budget.
void selectCorners(const ScalePyramid& pyramid, const std::vector<int>& budgets, const OrientedPatchSettings& settings,
                   std::vector<CornerCandidate>& selected) {
    // Sized by level 0 and reused by the smaller levels after it.
    CornerScratch planes;
    std::vector<float> strength;
    std::vector<CornerCandidate> corners;
    for (int k = 0; k < static_cast<int>(budgets.size()); ++k) {
        const PyramidLevel& level = pyramid.levels[k];
        levelCornerStrength(level, settings.integrationSigma, strength, planes);
        // findLevelCorners appends, so without this the corners of finer levels would compete
        // again under the wrong level's budget.
        corners.clear();
        findLevelCorners(strength, level.width, level.height, k, settings.threshold, settings.border, corners);
        const std::vector<int> chosen =
            suppressNonMaxima(corners, budgets[k], budgets[k] * settings.candidatesPerFeature, settings.robustness);
        for (int index : chosen) selected.push_back(corners[index]);
    }
}

// The feature of one selected corner or blob: its position in the picture, its direction and
// its gradient histograms.
Feature describedFeature(const ScalePyramid& pyramid, const CornerCandidate& corner, int width, int height,
                         const OrientedPatchSettings& settings) {
    Feature feature;
    feature.type = featureTypeNumber(FeatureType::orientedPatches);
    double x0, y0;
    // Maps the refined position from the corner's level to level 0, the picture's own pixels.
    mapPosition(pyramid, corner.level, corner.refinedX(), corner.refinedY(), 0, x0, y0);
    // Rounding can step past the last pixel: in a picture 640 wide, 639.6 rounds to 640 and is
    // brought back to 639.
    feature.x = std::min(std::max(roundToInt(x0), 0), width - 1);
    feature.y = std::min(std::max(roundToInt(y0), 0), height - 1);
    // Kept inside the picture as the whole-pixel position is.
    feature.preciseX = std::min(std::max(x0, 0.0), static_cast<double>(width - 1));
    feature.preciseY = std::min(std::max(y0, 0.0), static_cast<double>(height - 1));
    // A blob's window follows its scale refined between levels, and its shape.
    const double scale = std::pow(pyramid.ratio, corner.scaleOffset);
    const bool shaped = settings.shape.rounds > 0;
    const WindowShape shape = shaped ? cornerShape(pyramid, corner, scale, settings.shape) : WindowShape();
    // The direction in the window's own axes; the file holds the direction in the picture.
    const double orientation = cornerOrientation(pyramid, corner, settings.orientationLevels, shape);
    feature.orientation = shaped ? pictureDirection(shape, orientation) : orientation;
    // The descriptor takes the direction in the window's axes, not feature.orientation, because
    // describeGradientHistograms applies the shape itself.
    describeGradientHistograms(pyramid, corner, orientation, scale, settings.histogram, feature.descriptor, shape);
    return feature;
}

}  // namespace

OrientedPatchSettings orientedCornerSettings() {
    OrientedPatchSettings settings;
    settings.detector = PatchDetector::corners;
    settings.pyramid.baseSigma = 1.2;
    settings.pyramid.levelSigma = 0.7;
    // Zero rounds turn shape measuring off, so describedFeature uses the identity window and
    // stores the orientation unchanged.
    settings.shape.rounds = 0;
    return settings;
}

// Appends to features, level by level and within a level in the order suppressNonMaxima chose. An
// image without pixels or bands leaves the list untouched.
void detectOrientedPatches(const ImageRows& image, FeatureList& features, const OrientedPatchSettings& settings) {
    if (image.width() <= 0 || image.height() <= 0 || image.bands() <= 0) return;
    ScalePyramid pyramid;
    {
        // The inner block frees the full-size gray plane as soon as the pyramid is built, before
        // detection allocates its own planes.
        const std::vector<float> gray = grayPlane(image);
        buildScalePyramid(gray.data(), image.width(), image.height(), settings.pyramid, pyramid);
    }
    const std::vector<int> budgets = levelBudgets(pyramid, settings);
    std::vector<CornerCandidate> selected;
    if (settings.detector == PatchDetector::blobs) {
        selectBlobs(pyramid, budgets, settings, selected);
    } else {
        selectCorners(pyramid, budgets, settings, selected);
    }
    for (const CornerCandidate& corner : selected)
        features.push_back(describedFeature(pyramid, corner, image.width(), image.height(), settings));
}

}  // namespace features
