// The homography estimated from a pair's matches, judged by its corner error.
#include "engine/evaluate/homographyAccuracy.h"

#include <cmath>

namespace features {

std::vector<PointMatch> homographyMatches(const FeatureList& first, const FeatureList& second,
                                          const FeatureMatchList& matches, const MeasureSettings& settings) {
    // At the positions the other measures judge features at.
    const PositionPrecision precision =
        settings.integerPositions ? PositionPrecision::wholePixels : PositionPrecision::asGiven;
    std::vector<PointMatch> points;
    // A match belongs to the feature of `first` at the same position in the list; id1 is not read.
    // Matches past the end of `first` are dropped.
    for (std::size_t i = 0; i < matches.size() && i < first.size(); ++i) {
        const FeatureMatch& match = matches[i];
        // Ids are 1-based, so this drops "no partner" (0) and ids beyond `second`, which keeps the
        // index id2 - 1 below in range.
        if (match.id2 < 1 || static_cast<std::size_t>(match.id2) > second.size()) continue;
        // Match type 1 keeps every named partner. Otherwise a score equal to the threshold is
        // dropped, and the negated test also drops a score that is not a number.
        if (settings.matchType != 1 && !(match.score < settings.ratioThreshold)) continue;
        const FeaturePosition from = featurePosition(first[i], precision);
        const FeaturePosition to = featurePosition(second[static_cast<std::size_t>(match.id2 - 1)], precision);
        PointMatch point;
        point.firstX = from.x;
        point.firstY = from.y;
        point.secondX = to.x;
        point.secondY = to.y;
        points.push_back(point);
    }
    return points;
}

double judgedCornerError(bool found, const Homography& estimate, const Homography& truth, ImageSize firstSize,
                         CornerConvention corners) {
    // Infinity exceeds any finite threshold, so a pair without an estimate scores 0 in the
    // accuracies.
    if (!found) return std::numeric_limits<double>::infinity();
    // cornerError takes the pixel centres of a picture this size; one pixel more reaches its edges.
    const int extra = corners == CornerConvention::pictureEdges ? 1 : 0;
    // A 640 by 480 picture is passed as 641 by 481 under pictureEdges and unchanged otherwise.
    return cornerError(estimate, truth, firstSize.width + extra, firstSize.height + extra);
}

void measureHomography(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                       const Homography& H, ImageSize firstSize, const MeasureSettings& settings, PairMeasures& m) {
    const std::vector<PointMatch> points = homographyMatches(first, second, matches, settings);
    // Both this estimate and the fit to all points below use the same list, so their errors differ
    // only by the estimator.
    m.estimate = estimateHomography(points, settings.ransac);
    m.homographyError = judgedCornerError(m.estimate.found, m.estimate.H, H, firstSize, settings.corners);
    Homography fitted;
    const bool fittedFound = fitHomography(points, fitted);
    m.dltError = judgedCornerError(fittedFound, fitted, H, firstSize, settings.corners);
    for (int t = 0; t < kHomographyThresholds; ++t) {
        m.homographyAccuracy[t] = m.homographyError <= kHomographyThresholdPixels[t] ? 1.0 : 0.0;
        m.dltAccuracy[t] = m.dltError <= kHomographyThresholdPixels[t] ? 1.0 : 0.0;
    }
    // Cleared first so that a reused `m` ends with one error per entry of moreThresholds, in that
    // order.
    m.moreErrors.clear();
    for (double threshold : settings.moreThresholds) {
        // The main estimate already used this threshold, so its error is reused instead of
        // estimating again.
        if (threshold == settings.ransac.threshold) {
            m.moreErrors.push_back(m.homographyError);
            continue;
        }
        // A copy with only the threshold changed keeps the other RANSAC settings equal across the
        // errors.
        RansacSettings ransac = settings.ransac;
        ransac.threshold = threshold;
        const HomographyEstimate estimate = estimateHomography(points, ransac);
        m.moreErrors.push_back(judgedCornerError(estimate.found, estimate.H, H, firstSize, settings.corners));
    }
}

}  // namespace features
