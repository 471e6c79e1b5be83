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
    // Without a rule the measured picture is the input itself, so shrinkImage alone is enough. An
    // empty picture takes the same way, so the filter below only sees positive source sizes.
    if (rule.side == ResizeRule::Side::none || image.width <= 0 || image.height <= 0) return shrinkImage(image, scale);
    int width = 0, height = 0;
    resizedSize(image.width, image.height, rule, width, height);
    if (scale < 1.0) {
        // Rounding could take the short side of a long thin picture to 0, so each side is kept at
        // 1 or more: a measured 1000 x 2 at scale 0.16 becomes 160 x 1, since 0.32 rounds to 0.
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
        // The clamp has to come before the cast, because a value outside 0..255 would wrap in a
        // uint8_t: 256.2 would turn into 0 instead of 255. With the arguments in this order a NaN
        // also ends as 0.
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
    // Match i belongs to feature i of pair.first, so the loop stops at the shorter of the two
    // lists.
    for (std::size_t i = 0; i < pair.matches.size() && i < pair.first.size(); ++i) {
        const FeatureMatch& match = pair.matches[i];
        const Feature* partner = featureById(pair.second, match.id2);
        if (partner == nullptr) continue;
        // Match type 1 takes matches whatever their score. For the others the negated comparison
        // also drops a NaN score, which a plain >= test would let through.
        if (settings.matchType != 1 && !(match.score < settings.ratioThreshold)) continue;
        const int j = static_cast<int>(partner - pair.second.data());
        const bool within = landsWithin(pair.first[i], *partner, pair.H, settings.radius,
                                        settings.integerPositions ? PositionPrecision::wholePixels
                                                                  : PositionPrecision::asGiven);
        // The ids are positions plus one, so the partner's position is taken from its offset in
        // pair.second and not from id2. shown and correct must grow together, since
        // drawMatchPicture gets them as parallel lists.
        shown.push_back(FeatureMatch{static_cast<int>(i) + 1, j + 1, match.score});
        correct.push_back(within);
        good += within ? 1 : 0;
    }
    const ResizeRule& resize = settings.resize;
    // Both pictures share the smaller factor, because drawMatchPicture gets a single scale for the
    // features of both. If one measures 720 x 300 (factor 0.5) and the other 360 x 300 (factor 1),
    // both are shown at 0.5.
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

namespace {

// The whole pixel a measured position falls in, when it lies inside a width x height picture.
bool insidePixel(double x, double y, int width, int height, Feature& at) {
    // Written as a negated range test so that NaN coordinates fail too. As x and y are not
    // negative here, the casts round down: in a picture 640 wide, 639.9 falls in pixel 639 and
    // 640.0 is outside.
    if (!(x >= 0.0 && x < width && y >= 0.0 && y < height)) return false;
    at.x = static_cast<int>(x);
    at.y = static_cast<int>(y);
    return true;
}

}  // namespace

// Splits the drawable matches into inliers and outliers, samples each group by its share, and
// passes the sample with one flag per match to drawMatchPicture. The counts in the texts come from
// all matches, the drawn number from the sample.
RgbImage reportPoseMatchPicture(const RgbImage& first, const RgbImage& second, const PoseMatches& matches, bool posed,
                                const ResizeRule& resize, std::string& caption) {
    int width0 = 0, height0 = 0, width1 = 0, height1 = 0;
    // The matches are in measured pixels, so their ends are tested against the measured sizes, not
    // those of the pictures passed in.
    resizedSize(first.width, first.height, resize, width0, height0);
    resizedSize(second.width, second.height, resize, width1, height1);
    // Every match with both ends inside its picture is a feature of each list, by position.
    FeatureList firstFeatures, secondFeatures;
    std::vector<std::size_t> inliers, outliers;  // positions into the features
    std::size_t inlierCount = 0;
    for (std::size_t k = 0; k < matches.pixels.size(); ++k) {
        // Without a pose nothing is an inlier, whatever the flags say. A match beyond the end of
        // the flag list counts as an outlier.
        const bool inlier = posed && k < matches.inliers.size() && matches.inliers[k] != 0;
        // Counted before the test of the ends, so that the totals include matches that cannot be
        // drawn.
        inlierCount += inlier ? 1 : 0;
        const PointMatch& m = matches.pixels[k];
        Feature a, b;
        if (!insidePixel(m.firstX, m.firstY, width0, height0, a) || !insidePixel(m.secondX, m.secondY, width1, height1, b))
            continue;
        (inlier ? inliers : outliers).push_back(firstFeatures.size());
        // Both lists grow together, so a match has the same position in each and one id serves for
        // both of its ends below.
        firstFeatures.push_back(a);
        secondFeatures.push_back(b);
    }
    FeatureMatchList shown;
    std::vector<bool> inlierFlags;
    if (posed) {
        const std::size_t half = kReportMatchSample / 2;
        // Outliers may use half the sample or whatever the inliers leave free, if that is more.
        // With 30 inliers and 200 outliers the shares are 30 and 70; with 300 and 20 they are 80
        // and 20; with 200 of each, 50 and 50. The inner min keeps the unsigned subtraction from
        // wrapping when there are more than 100 inliers.
        const std::size_t outlierShare =
            std::min(outliers.size(), std::max(half, kReportMatchSample - std::min(inliers.size(), kReportMatchSample)));
        const std::size_t inlierShare = std::min(inliers.size(), kReportMatchSample - outlierShare);
        // evenSample's results index the inliers list, whose entries are in turn positions in the
        // feature lists, hence the two steps to an id. The two shares add up to at most
        // kReportMatchSample, the limit also given to drawMatchPicture.
        for (std::size_t k : evenSample(inliers.size(), inlierShare)) {
            const int id = static_cast<int>(inliers[k]) + 1;
            shown.push_back(FeatureMatch{id, id, 0.0});
            inlierFlags.push_back(true);
        }
        for (std::size_t k : evenSample(outliers.size(), outlierShare)) {
            const int id = static_cast<int>(outliers[k]) + 1;
            shown.push_back(FeatureMatch{id, id, 0.0});
            inlierFlags.push_back(false);
        }
    }
    const double scale = std::min(fitMeasured(first, resize, kMatchImageWidth, kMatchImageHeight),
                                  fitMeasured(second, resize, kMatchImageWidth, kMatchImageHeight));
    const std::size_t total = matches.pixels.size();
    // Outliers are found by subtraction, so they include those with an end outside its picture.
    const std::string count = std::to_string(total), in = std::to_string(inlierCount),
                      out = std::to_string(total - inlierCount), drawn = std::to_string(shown.size());
    std::string line;
    if (posed) {
        caption = count + " matches, " + in + " inliers of the pose (green) and " + out + " outliers (red); " + drawn +
                  " of them drawn, evenly chosen among each";
        line = count + " matches, " + in + " inliers";
    } else {
        caption = count + " matches, no pose estimated from them";
        line = count + " matches, no pose";
    }
    return drawMatchPicture(shownPicture(first, resize, scale), shownPicture(second, resize, scale), firstFeatures,
                            secondFeatures, shown, &inlierFlags, line, MatchDrawing{kReportMatchSample, scale});
}

}  // namespace features
