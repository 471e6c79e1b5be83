// Thumbnails and match pictures for the report, shrunk so that a page of many loads fast.
#include "pictures/reportPictures.h"

#include <algorithm>

#include "pictures/matchPicture.h"
#include "pictures/shrinkImage.h"

namespace features {

// Shrinks pictures into the report's boxes and turns a measured pair into a match picture with its
// caption. The matches are filtered and judged first, each verdict kept at the same index as its
// match, and the counts for the texts come from that pass. Both images are shrunk by one shared
// scale, which goes to the drawing along with them because the feature lists are passed on
// unshrunk.
RgbImage reportThumbnail(const RgbImage& image) {
    return shrinkImage(image, fitScale(image.width, image.height, kThumbnailWidth, kThumbnailHeight));
}

RgbImage reportMatchPicture(const RgbImage& first, const RgbImage& second, const MeasuredPair& pair,
                            const MeasureSettings& settings, std::string& caption) {
    // Matches name features by position here (id = position + 1), whatever ids the lists carry.
    FeatureMatchList shown;
    std::vector<bool> correct;
    std::size_t good = 0;
    // Match i belongs to feature i of the first list, so the loop stops at the shorter of the two.
    for (std::size_t i = 0; i < pair.matches.size() && i < pair.first.size(); ++i) {
        const FeatureMatch& match = pair.matches[i];
        const Feature* partner = featureById(pair.second, match.id2);
        if (partner == nullptr) continue;
        // A score equal to the threshold is dropped, and so is NaN, since the test is a negated
        // less-than.
        if (settings.matchType != 1 && !(match.score < settings.ratioThreshold)) continue;
        // The partner points into pair.second, so the difference is its index there; index 4
        // becomes id 5 below.
        const int j = static_cast<int>(partner - pair.second.data());
        const bool within = landsWithin(pair.first[i], *partner, pair.H, settings.radius,
                                        settings.integerPositions ? PositionPrecision::wholePixels
                                                                  : PositionPrecision::asGiven);
        shown.push_back(FeatureMatch{static_cast<int>(i) + 1, j + 1, match.score});
        correct.push_back(within);
        good += within ? 1 : 0;
    }
    // The smaller factor serves both: 720 x 300 beside 360 x 300 gives 0.5 and 1, so both are
    // halved.
    const double scale = std::min(fitScale(first.width, first.height, kMatchImageWidth, kMatchImageHeight),
                                  fitScale(second.width, second.height, kMatchImageWidth, kMatchImageHeight));
    const std::string total = std::to_string(shown.size()), right = std::to_string(good),
                      wrong = std::to_string(shown.size() - good);
    const std::string drawn = std::to_string(std::min(shown.size(), kReportMatchSample));
    caption = total + " matches, " + right + " correct (green) and " + wrong + " incorrect (red); " + drawn +
              " of them drawn, evenly chosen";
    const std::string line = total + " matches, " + drawn + " drawn: " + right + " right, " + wrong + " wrong";
    return drawMatchPicture(shrinkImage(first, scale), shrinkImage(second, scale), pair.first, pair.second, shown,
                            &correct, line, MatchDrawing{kReportMatchSample, scale});
}

}  // namespace features
