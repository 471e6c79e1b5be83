// The side-by-side picture of two images with their features and matches.
#include "pictures/matchPicture.h"

#include <algorithm>
#include <cmath>

#include "pictures/bitmapFont.h"

namespace features {

namespace {

// Composes the match picture in a fixed order: background, caption, the two images, feature marks
// and last the match lines, each covering what came before. The layout supplies the offsets that
// move positions of either image into the common picture, and evenSample chooses the matches to
// draw when a sample is asked for. Only feature positions are scaled here; the images are pasted
// at the size they come in.
const Rgb kBackground{30, 30, 30};
const Rgb kTextColor{240, 240, 240};
constexpr int kTextScale = 2;
constexpr int kPadding = 6;
constexpr int kGap = 10;
constexpr int kMarkArm = 1;

}  // namespace

MatchPictureLayout matchPictureLayout(const RgbImage& first) {
    MatchPictureLayout layout;
    // With glyphs 7 high, scale 2 and padding 6 the band is 14 + 12 = 26 rows.
    layout.header = kGlyphHeight * kTextScale + 2 * kPadding;
    layout.rightOffset = first.width + kGap;
    return layout;
}

std::vector<std::size_t> evenSample(std::size_t count, std::size_t most) {
    std::vector<std::size_t> chosen;
    if (count <= most) {
        for (std::size_t k = 0; k < count; ++k) chosen.push_back(k);
        return chosen;
    }
    // For count 10 and most 4 this picks 0, 2, 5 and 7. As count exceeds most here, no position
    // repeats; with most 0 the loop does not run and nothing is divided.
    for (std::size_t k = 0; k < most; ++k)
        chosen.push_back(static_cast<std::size_t>(static_cast<unsigned long long>(k) * count / most));
    return chosen;
}

RgbImage drawMatchPicture(const RgbImage& first, const RgbImage& second, const FeatureList& firstFeatures,
                          const FeatureList& secondFeatures, const FeatureMatchList& matches,
                          const std::vector<bool>* correct, const std::string& caption, const MatchDrawing& drawing) {
    MatchPictureLayout layout = matchPictureLayout(first);
    RgbImage picture(layout.rightOffset + second.width, layout.header + std::max(first.height, second.height));
    fillRect(picture, 0, 0, picture.width, picture.height, kBackground);
    drawText(picture, kPadding, kPadding, caption, kTextScale, kTextColor);
    pasteImage(picture, first, 0, layout.header);
    pasteImage(picture, second, layout.rightOffset, layout.header);

    // Rounds to the nearest pixel, so that 3 at scale 0.5 becomes 2; marks and line ends share
    // this rounding and therefore meet.
    auto scaled = [&](int v) { return drawing.scale == 1.0 ? v : static_cast<int>(std::lround(v * drawing.scale)); };
    auto mark = [&](const Feature& f, int offset, bool faint) {
        const int x = offset + scaled(f.x), y = layout.header + scaled(f.y);
        if (faint) {
            blendPixel(picture, x, y, kFeatureColor);
        } else {
            drawCross(picture, x, y, kMarkArm, kFeatureColor);
        }
    };
    std::vector<std::size_t> drawn;
    if (drawing.sample == 0) {
        for (std::size_t k = 0; k < matches.size(); ++k) drawn.push_back(k);
    } else {
        drawn = evenSample(matches.size(), drawing.sample);
    }
    // Crossed: every feature, or with a sample only the ends of the drawn matches.
    std::vector<bool> crossed1(firstFeatures.size(), drawing.sample == 0);
    std::vector<bool> crossed2(secondFeatures.size(), drawing.sample == 0);
    for (std::size_t k : drawn) {
        // Without a sample both lists are already all true.
        if (drawing.sample == 0) break;
        // Ids count from 1, positions in the lists from 0.
        crossed1[static_cast<std::size_t>(matches[k].id1 - 1)] = true;
        crossed2[static_cast<std::size_t>(matches[k].id2 - 1)] = true;
    }
    for (std::size_t i = 0; i < firstFeatures.size(); ++i) mark(firstFeatures[i], 0, !crossed1[i]);
    for (std::size_t j = 0; j < secondFeatures.size(); ++j) mark(secondFeatures[j], layout.rightOffset, !crossed2[j]);

    // Incorrect matches first, so the correct ones stay visible where lines cross.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k : drawn) {
            // Flags are indexed by the position in matches, not in the drawn sample.
            bool good = correct == nullptr || (*correct)[k];
            // Pass 0 draws the incorrect matches and pass 1 the correct ones. Without flags every
            // match counts as good, so all lines come in pass 1.
            if (good != (pass == 1)) continue;
            const Feature& a = firstFeatures[matches[k].id1 - 1];
            const Feature& b = secondFeatures[matches[k].id2 - 1];
            Rgb color = correct == nullptr ? kMatchColor : good ? kCorrectColor : kIncorrectColor;
            drawLine(picture, scaled(a.x), layout.header + scaled(a.y), layout.rightOffset + scaled(b.x),
                     layout.header + scaled(b.y), color);
        }
    }
    return picture;
}

}  // namespace features
