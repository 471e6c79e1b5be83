// A matcher's keypoints and matches as the measures take them: two feature lists and one match
// per keypoint of the first picture.
#pragma once

#include "engine/evaluate/datasetMeasures.h"
#include "engine/features/featureMatch.h"
#include "engine/features/givenMatches.h"

namespace features {

struct GivenPair {
    FeatureList first, second;  // ids from 1, at the keypoints' positions (x and y rounded), with
                                // their descriptors where the result has no matches
    FeatureMatchList matches;   // one per feature of first; id2 0 where it has none
    bool scored = false;        // the matcher gave confidences
};

// The keypoints scaled by (sx, sy) of their picture, as a resized evaluation measures them. A
// match's score is the largest confidence less its own, so that lower is better as in our
// matching and the best match scores 0; without confidences every match scores 0.
GivenPair givenPairOf(const GivenMatches& given, double firstScaleX, double firstScaleY, double secondScaleX,
                      double secondScaleY);

}  // namespace features
