// Judging matches against a homography: correct flags, mean error, ROC curve and its area.
#include "engine/evaluate/matchRoc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace features {

namespace {

// Distance from the projected first feature to its partner; not a number when either id names
// no feature, so such a match can never be counted correct.
double reprojectionDistance(const FeatureList& first, const FeatureList& second, const FeatureMatch& match,
                            const Homography& H, PositionPrecision precision) {
    const Feature* a = featureById(first, match.id1);
    const Feature* b = featureById(second, match.id2);
    if (a == nullptr || b == nullptr) return std::numeric_limits<double>::quiet_NaN();
    const FeaturePosition from = featurePosition(*a, precision), to = featurePosition(*b, precision);
    double xNew, yNew;
    projectPoint(from.x, from.y, H, xNew, yNew);
    double dx = xNew - to.x;
    double dy = yNew - to.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void markCorrectMatches(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                        const Homography& H, std::vector<bool>& flags, double maxDistance, double& largestScore,
                        PositionPrecision precision) {
    flags.reserve(flags.size() + matches.size());
    for (const FeatureMatch& match : matches) {
        double d = reprojectionDistance(first, second, match, H, precision);
        flags.push_back(d <= maxDistance);  // false for NaN
        if (match.score > largestScore) largestScore = match.score;
    }
}

double meanMatchError(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                      const Homography& H, PositionPrecision precision) {
    double sum = 0.0;
    for (const FeatureMatch& match : matches) sum += reprojectionDistance(first, second, match, H, precision);
    return sum / static_cast<double>(matches.size());
}

std::vector<double> rocThresholds(double largestScore) {
    std::vector<double> thresholds(kRocPointCount);
    double step = largestScore / 100;
    for (int i = 0; i < kRocPointCount; ++i) thresholds[i] = step * static_cast<double>(i);
    return thresholds;
}

std::vector<ROCPoint> buildRocCurve(const FeatureMatchList& matches, const std::vector<bool>& flags,
                                    const std::vector<double>& thresholds) {
    // A match without a flag has not been judged and takes no part.
    size_t count = matches.size() < flags.size() ? matches.size() : flags.size();
    // The scores of the correct and of the wrong matches in order, so that a threshold's count of
    // scores below it is one search; a score that is not a number is below none.
    std::vector<double> right, wrong;
    long positives = 0, negatives = 0;
    for (size_t k = 0; k < count; ++k) {
        const double score = matches[k].score;
        if (flags[k]) {
            ++positives;
            if (!std::isnan(score)) right.push_back(score);
        } else {
            ++negatives;
            if (!std::isnan(score)) wrong.push_back(score);
        }
    }
    std::sort(right.begin(), right.end());
    std::sort(wrong.begin(), wrong.end());
    std::vector<ROCPoint> curve;
    curve.reserve(thresholds.size());
    for (double t : thresholds) {
        const long truePositives = std::lower_bound(right.begin(), right.end(), t) - right.begin();
        const long falsePositives = std::lower_bound(wrong.begin(), wrong.end(), t) - wrong.begin();
        ROCPoint point;
        point.trueRate = static_cast<double>(truePositives) / static_cast<double>(positives);
        point.falseRate = static_cast<double>(falsePositives) / static_cast<double>(negatives);
        curve.push_back(point);
    }
    return curve;
}

MatchesRoc rocOfMatches(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                        const Homography& H, double largestScoreBefore, PositionPrecision precision) {
    MatchesRoc roc;
    roc.largestScore = largestScoreBefore;
    markCorrectMatches(first, second, matches, H, roc.flags, kCorrectMatchDistance, roc.largestScore, precision);
    roc.thresholds = rocThresholds(roc.largestScore);
    roc.curve = buildRocCurve(matches, roc.flags, roc.thresholds);
    roc.area = areaUnderCurve(roc.curve);
    return roc;
}

}  // namespace features
