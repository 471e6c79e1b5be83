// Thumbnails and match pictures for the report, shrunk so that a page of many loads fast.
#include "pictures/reportPictures.h"

#include <algorithm>
#include <cmath>

#include "engine/pixels/imageRows.h"
#include "pictures/matchPicture.h"
#include "pictures/shrinkImage.h"

namespace features {

namespace {

// The picture as evaluate measured it, at `scale` of that size (shrinkImage's sizes). Under a
// resize rule it goes through evaluate's area filter straight to the size shown, so that a
// picture enlarged for measuring is never held whole; at scale 1 it is the measured picture.
RgbImage shownPicture(const RgbImage& image, const ResizeRule& rule, double scale) {
    if (rule.side == ResizeRule::Side::none || image.width <= 0 || image.height <= 0) return shrinkImage(image, scale);
    int width = 0, height = 0;
    resizedSize(image.width, image.height, rule, width, height);
    if (scale < 1.0) {
        width = std::max(1, static_cast<int>(std::lround(width * scale)));
        height = std::max(1, static_cast<int>(std::lround(height * scale)));
    }
    CFloat32Image bytes(image.width, image.height, 3);
    for (int y = 0; y < image.height; ++y) std::copy_n(image.at(0, y), 3 * image.width, bytes.Row(y));
    const CFloat32Image scaled = resizeByArea(ImageRows(bytes), width, height);
    RgbImage shown(width, height);
    for (int y = 0; y < height; ++y) {
        const float* in = scaled.Row(y);
        uint8_t* out = shown.at(0, y);
        for (int k = 0; k < 3 * width; ++k)
            out[k] = static_cast<uint8_t>(std::lround(std::min(255.0f, std::max(0.0f, in[k]))));
    }
    return shown;
}

// The factor that fits the picture, at the size evaluate measured it at, into maxWidth x maxHeight.
double fitMeasured(const RgbImage& image, const ResizeRule& rule, int maxWidth, int maxHeight) {
    int width = 0, height = 0;
    resizedSize(image.width, image.height, rule, width, height);
    return fitScale(width, height, maxWidth, maxHeight);
}

}  // namespace

RgbImage reportThumbnail(const RgbImage& image, const ResizeRule& resize) {
    return shownPicture(image, resize, fitMeasured(image, resize, kThumbnailWidth, kThumbnailHeight));
}

RgbImage reportMatchPicture(const RgbImage& first, const RgbImage& second, const MeasuredPair& pair,
                            const MeasureSettings& settings, std::string& caption) {
    // Matches name features by position here (id = position + 1), whatever ids the lists carry.
    FeatureMatchList shown;
    std::vector<bool> correct;
    std::size_t good = 0;
    for (std::size_t i = 0; i < pair.matches.size() && i < pair.first.size(); ++i) {
        const FeatureMatch& match = pair.matches[i];
        const Feature* partner = featureById(pair.second, match.id2);
        if (partner == nullptr) continue;
        if (settings.matchType != 1 && !(match.score < settings.ratioThreshold)) continue;
        const int j = static_cast<int>(partner - pair.second.data());
        const bool within = landsWithin(pair.first[i], *partner, pair.H, settings.radius,
                                        settings.integerPositions ? PositionPrecision::wholePixels
                                                                  : PositionPrecision::asGiven);
        shown.push_back(FeatureMatch{static_cast<int>(i) + 1, j + 1, match.score});
        correct.push_back(within);
        good += within ? 1 : 0;
    }
    const ResizeRule& resize = settings.resize;
    const double scale = std::min(fitMeasured(first, resize, kMatchImageWidth, kMatchImageHeight),
                                  fitMeasured(second, resize, kMatchImageWidth, kMatchImageHeight));
    const std::string total = std::to_string(shown.size()), right = std::to_string(good),
                      wrong = std::to_string(shown.size() - good);
    const std::string drawn = std::to_string(std::min(shown.size(), kReportMatchSample));
    caption = total + " matches, " + right + " correct (green) and " + wrong + " incorrect (red); " + drawn +
              " of them drawn, evenly chosen";
    const std::string line = total + " matches, " + drawn + " drawn: " + right + " right, " + wrong + " wrong";
    return drawMatchPicture(shownPicture(first, resize, scale), shownPicture(second, resize, scale), pair.first,
                            pair.second, shown, &correct, line, MatchDrawing{kReportMatchSample, scale});
}

}  // namespace features
