// The homography estimated from a pair's matches, judged by its corner error.
#include "engine/evaluate/homographyAccuracy.h"

#include <cmath>

namespace features {

namespace {

// The positions the measures judge a feature at.
void featurePosition(const Feature& feature, double& x, double& y) {
    x = static_cast<double>(feature.x);
    y = static_cast<double>(feature.y);
}

}  // namespace

std::vector<PointMatch> homographyMatches(const FeatureList& first, const FeatureList& second,
                                          const FeatureMatchList& matches, const MeasureSettings& settings) {
    std::vector<PointMatch> points;
    for (std::size_t i = 0; i < matches.size() && i < first.size(); ++i) {
        const FeatureMatch& match = matches[i];
        if (match.id2 < 1 || static_cast<std::size_t>(match.id2) > second.size()) continue;
        if (settings.matchType != 1 && !(match.score < settings.ratioThreshold)) continue;
        PointMatch point;
        featurePosition(first[i], point.x1, point.y1);
        featurePosition(second[static_cast<std::size_t>(match.id2 - 1)], point.x2, point.y2);
        points.push_back(point);
    }
    return points;
}

void measureHomography(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                       const Homography& H, ImageSize firstSize, const MeasureSettings& settings, PairMeasures& m) {
    const std::vector<PointMatch> points = homographyMatches(first, second, matches, settings);
    m.estimate = estimateHomography(points, settings.ransac);
    m.homographyError = m.estimate.found ? cornerError(m.estimate.H, H, firstSize.width, firstSize.height)
                                         : std::numeric_limits<double>::infinity();
    for (int t = 0; t < kHomographyThresholds; ++t)
        m.homographyAccuracy[t] = m.homographyError <= kHomographyThresholdPixels[t] ? 1.0 : 0.0;
}

}  // namespace features
