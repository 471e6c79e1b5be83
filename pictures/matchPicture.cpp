// The side-by-side picture of two images with their features and matches.
#include "pictures/matchPicture.h"

#include <algorithm>

#include "pictures/bitmapFont.h"

namespace features {

namespace {

const Rgb kBackground{30, 30, 30};
const Rgb kTextColor{240, 240, 240};
constexpr int kTextScale = 2;
constexpr int kPadding = 6;
constexpr int kGap = 10;
constexpr int kMarkArm = 1;

}  // namespace

MatchPictureLayout matchPictureLayout(const RgbImage& first) {
    MatchPictureLayout layout;
    layout.header = kGlyphHeight * kTextScale + 2 * kPadding;
    layout.rightOffset = first.width + kGap;
    return layout;
}

RgbImage drawMatchPicture(const RgbImage& first, const RgbImage& second, const FeatureList& firstFeatures,
                          const FeatureList& secondFeatures, const FeatureMatchList& matches,
                          const std::vector<bool>* correct, const std::string& caption) {
    MatchPictureLayout layout = matchPictureLayout(first);
    RgbImage picture(layout.rightOffset + second.width, layout.header + std::max(first.height, second.height));
    fillRect(picture, 0, 0, picture.width, picture.height, kBackground);
    drawText(picture, kPadding, kPadding, caption, kTextScale, kTextColor);
    pasteImage(picture, first, 0, layout.header);
    pasteImage(picture, second, layout.rightOffset, layout.header);

    for (const Feature& f : firstFeatures) drawCross(picture, f.x, layout.header + f.y, kMarkArm, kFeatureColor);
    for (const Feature& f : secondFeatures)
        drawCross(picture, layout.rightOffset + f.x, layout.header + f.y, kMarkArm, kFeatureColor);

    // Incorrect matches first, so the correct ones stay visible where lines cross.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < matches.size(); ++k) {
            bool good = correct == nullptr || (*correct)[k];
            if (good != (pass == 1)) continue;
            const Feature& a = firstFeatures[matches[k].id1 - 1];
            const Feature& b = secondFeatures[matches[k].id2 - 1];
            Rgb color = correct == nullptr ? kMatchColor : good ? kCorrectColor : kIncorrectColor;
            drawLine(picture, a.x, layout.header + a.y, layout.rightOffset + b.x, layout.header + b.y, color);
        }
    }
    return picture;
}

}  // namespace features
