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

// How the matches are drawn. By default every match gets a line and every feature a cross. With
// a sample, only an evenly spread choice of at most `sample` matches gets lines and crosses, and
// every other feature a faint dot, so that the photographs stay visible under hundreds of matches.
struct MatchDrawing {
    std::size_t sample = 0;  // 0: every match
    double scale = 1.0;      // the images come shrunk by this factor; feature positions follow
};

MatchPictureLayout matchPictureLayout(const RgbImage& first);

// Positions 0 … count - 1 spread evenly: all of them when count <= most, else the `most`
// positions k * count / most. The same on every run.
std::vector<std::size_t> evenSample(std::size_t count, std::size_t most);

// Every feature must lie inside its image and every match must name a feature of each list (by
// id, counted from 1). With correctness flags (one per match) lines are green or red, otherwise
// blue. The caption is drawn on the top line.
RgbImage drawMatchPicture(const RgbImage& first, const RgbImage& second, const FeatureList& firstFeatures,
                          const FeatureList& secondFeatures, const FeatureMatchList& matches,
                          const std::vector<bool>* correct, const std::string& caption,
                          const MatchDrawing& drawing = MatchDrawing());

}  // namespace features
