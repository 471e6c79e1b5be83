// The picture drawMatches writes: a text line on top, then the two images side by side with every
// feature marked and a line per match.
#pragma once

#include <string>
#include <vector>

#include "engine/features/feature.h"
#include "engine/match/matching.h"
#include "pictures/drawing.h"

namespace features {

struct MatchPictureLayout {
    int header = 0;       // height of the text band above the images
    int rightOffset = 0;  // column where the second image begins
};

const Rgb kFeatureColor{255, 210, 0};
const Rgb kMatchColor{0, 190, 255};  // matches when no homography judges them
const Rgb kCorrectColor{0, 220, 60};
const Rgb kIncorrectColor{235, 40, 40};

MatchPictureLayout matchPictureLayout(const RgbImage& first);

// Every feature must lie inside its image and every match must name a feature of each list (by
// id, counted from 1). With correctness flags (one per match) lines are green or red, otherwise
// blue. The caption is drawn on the top line.
RgbImage drawMatchPicture(const RgbImage& first, const RgbImage& second, const FeatureList& firstFeatures,
                          const FeatureList& secondFeatures, const FeatureMatchList& matches,
                          const std::vector<bool>* correct, const std::string& caption);

}  // namespace features
