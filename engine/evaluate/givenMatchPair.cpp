// A matcher's result turned into the records the measures read.
#include "engine/evaluate/givenMatchPair.h"

#include <algorithm>

namespace features {

namespace {

// Reads flat x, y pairs: keypoint i sits at indices 2i and 2i + 1, so six numbers give three
// features. Positions are scaled before rounding, so x and y are the whole pixels of the resized
// picture.
FeatureList keypointList(const std::vector<double>& keypoints, const std::vector<double>& descriptors,
                         std::size_t length, double sx, double sy) {
    FeatureList list;
    list.resize(keypoints.size() / 2);
    // Descriptors are copied only when there is exactly one row of `length` values per keypoint;
    // otherwise none are.
    const bool described = length > 0 && descriptors.size() == list.size() * length;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Feature& feature = list[i];
        if (described)
            feature.descriptor.assign(descriptors.begin() + static_cast<std::ptrdiff_t>(i * length),
                                      descriptors.begin() + static_cast<std::ptrdiff_t>((i + 1) * length));
        // Ids start at 1 so that an id2 of 0 can mean no partner.
        feature.id = static_cast<int>(i + 1);
        feature.preciseX = keypoints[2 * i] * sx;
        feature.preciseY = keypoints[2 * i + 1] * sy;
        feature.x = roundToInt(feature.preciseX);
        feature.y = roundToInt(feature.preciseY);
    }
    return list;
}

}  // namespace

GivenPair givenPairOf(const GivenMatches& given, double firstScaleX, double firstScaleY, double secondScaleX,
                      double secondScaleY) {
    GivenPair pair;
    pair.first = keypointList(given.keypoints0, given.descriptors0, given.descriptorLength, firstScaleX, firstScaleY);
    pair.second =
        keypointList(given.keypoints1, given.descriptors1, given.descriptorLength, secondScaleX, secondScaleY);
    pair.scored = !given.confidence.empty();
    // Only matched keypoints count towards the best confidence, and `any` lets the first one
    // replace the starting 0.
    double best = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < given.matches.size() && pair.scored; ++i) {
        if (given.matches[i] < 0) continue;
        best = any ? std::max(best, given.confidence[i]) : given.confidence[i];
        any = true;
    }
    pair.matches.resize(pair.first.size());
    for (std::size_t i = 0; i < pair.matches.size(); ++i) {
        FeatureMatch& match = pair.matches[i];
        match.id1 = static_cast<int>(i + 1);
        const long j = i < given.matches.size() ? given.matches[i] : -1;
        match.id2 = j < 0 ? 0 : static_cast<int>(j + 1);
        // With matched confidences 0.9 and 0.6 the scores are 0 and 0.3; an unmatched keypoint
        // gets kNoDistance.
        match.score = match.id2 == 0 ? kNoDistance : pair.scored ? best - given.confidence[i] : 0.0;
    }
    return pair;
}

}  // namespace features
