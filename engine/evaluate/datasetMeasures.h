// The measures of one image pair against its ground-truth homography: repeatability, matching
// score, mean matching accuracy, ROC area and mean match error, as one plain record.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "engine/geometry/homographyEstimation.h"
#include "engine/geometry/poseAccuracy.h"
#include "engine/evaluate/matchRoc.h"
#include "engine/features/feature.h"
#include "engine/pixels/pictureResize.h"

namespace features {

constexpr int kMmaThresholds = 10;  // mean matching accuracy at 1, 2, ..., 10 pixels

// Which four points of image 1 the corner error compares: the centres of the corner pixels,
// (0, 0) to (W - 1, H - 1), or the picture's outer corners, (0, 0) to (W, H), as the published
// HPatches tables take them.
enum class CornerConvention { pixelCentres, pictureEdges };

struct MeasureSettings {
    int matchType = 2;                      // 1 nearest neighbour, 2 ratio test
    double ratioThreshold = 0.8;            // a ratio-test match counts for the matching score below this
    double radius = kCorrectMatchDistance;  // pixels; correspondences and the matching score
    RansacSettings ransac;                  // homography estimation; evaluate seeds it per pair
    // A list of RANSAC inlier thresholds, each judged with its own estimate, ransac.threshold its
    // first; empty for that one alone.
    std::vector<double> moreThresholds;
    CornerConvention corners = CornerConvention::pictureEdges;
    // Pictures scaled before detection (file sources' positions alike), every homography rewritten
    // to the scaled pixels.
    ResizeRule resize;
    // Features at whole pixels, as the commands judge them, instead of at the precision their
    // source has.
    bool integerPositions = false;
    // Pair lists: the essential matrix's inlier threshold in pixels, over the mean focal length.
    double poseThreshold = 0.5;
};

struct PairMeasures {
    int n1 = 0;               // features of image 1
    int n2 = 0;               // features of image k
    int common1 = 0;          // features of image 1 that H sends inside image k
    int common2 = 0;          // features of image k that the inverse sends inside image 1
    int correspondences = 0;  // one-to-one pairs within the radius, taken nearest first
    int matched = 0;          // matches that count for the matching score, one per feature of image k
    int mutual = 0;           // the matches MMA is the share of: mutual nearest neighbours, or given matches
    double repeatability = 0.0;
    double matchingScore = 0.0;
    double mma[kMmaThresholds] = {};
    double auc = 0.0;
    double meanError = 0.0;
    HomographyEstimate estimate;                                      // from the matches the matching score takes
    double homographyError = std::numeric_limits<double>::infinity();  // corner error; inf without an estimate
    double homographyAccuracy[kHomographyThresholds] = {};            // 1 when within 1, 3, 5, 10 pixels
    // The least-squares fit through all those matches, without RANSAC: the baseline.
    double dltError = std::numeric_limits<double>::infinity();
    double dltAccuracy[kHomographyThresholds] = {};
    // The corner error of the estimate at each of settings.moreThresholds, in its order.
    std::vector<double> moreErrors;
    // A pair of a pair list: the estimated relative pose against the true one.
    PoseAccuracy pose;
};

struct ImageSize {
    int width = 0;
    int height = 0;
};

// 0 <= x <= width - 1 and 0 <= y <= height - 1; NaN is outside.
bool insideImage(double x, double y, ImageSize size);
// True when H sends feature `first` within `radius` pixels of feature `second` (the correctness of
// a match).
bool landsWithin(const Feature& first, const Feature& second, const Homography& H, double radius,
                 PositionPrecision precision);
// Features of `list` whose projection by H falls inside `size`, as positions in the list.
std::vector<int> featuresInside(const FeatureList& list, const Homography& H, ImageSize size,
                                PositionPrecision precision = PositionPrecision::asGiven);

// Pairs (i, j) of positions whose reprojection distance is within `radius`, accepted nearest
// first (ties by i, then j) while neither end is taken yet. Returns how many were accepted.
int countCorrespondences(const FeatureList& first, const FeatureList& second, const std::vector<int>& firstInside,
                         const std::vector<int>& secondInside, const Homography& H, double radius,
                         PositionPrecision precision = PositionPrecision::asGiven);

// Whether every feature of both lists has one descriptor length, which matching needs to compare
// them; otherwise problem names the view at fault ("view 1 has descriptors of length 64, view 3 of
// length 128", "view 3 holds descriptors of lengths 64 and 128"). Empty lists have any length.
bool oneDescriptorLength(const FeatureList& first, const FeatureList& second, int firstView, int secondView,
                         std::string& problem);

// H from image 1 to image k rewritten for both pictures scaled: S_k · H · S_1⁻¹ with S = diag(sx,
// sy, 1), each scale the new size over the old along its axis.
Homography scaledHomography(const Homography& H, ImageSize firstOriginal, ImageSize firstSize, ImageSize secondOriginal,
                            ImageSize secondSize);

// Everything for the pair; matchType must be 1 or 2. Matches are made once, the first list against
// the second, one per feature of the first; `matches` (when given) receives them.
PairMeasures measurePair(const FeatureList& first, const FeatureList& second, const Homography& H, ImageSize firstSize,
                         ImageSize secondSize, const MeasureSettings& settings, FeatureMatchList* matches = nullptr);

// The measures of a matcher's own result: its keypoints as the two lists and its matches (one per
// feature of the first list, id2 0 where none, scored lower-is-better when `scored`) instead of
// ours. Every given match counts for the matching score and the estimate; the mean matching
// accuracy is the share of the given matches within each threshold (m.mutual counts them); the
// ROC area is not a number without scores.
PairMeasures measureGivenPair(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                              bool scored, const Homography& H, ImageSize firstSize, ImageSize secondSize,
                              const MeasureSettings& settings);

}  // namespace features
