// The pictures of an evaluation report: thumbnails of a sequence's images, and per pair and
// source a small match picture of image 1 beside image k; for a pair list's pair, per source its
// pose's inliers and outliers.
#pragma once

#include <cstddef>
#include <string>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/poseMeasures.h"
#include "engine/evaluate/sequenceEvaluation.h"
#include "pictures/rgbImage.h"

namespace features {

constexpr int kThumbnailWidth = 160, kThumbnailHeight = 128;
constexpr int kMatchImageWidth = 360, kMatchImageHeight = 300;  // each image of a match picture
constexpr std::size_t kReportMatchSample = 100;

// The picture as evaluate measured it (scaled by `resize`'s area filter), shrunk to fit
// kThumbnailWidth x kThumbnailHeight.
RgbImage reportThumbnail(const RgbImage& image, const ResizeRule& resize);

// The matches that count for the matching score (for the ratio test those below its threshold),
// correct when within the radius, at most kReportMatchSample of them drawn. The pictures are shown
// as evaluate measured them (scaled by settings.resize), where the pair's features and homography
// are. The picture's top line gives the counts; `caption` says them in words for the page.
RgbImage reportMatchPicture(const RgbImage& first, const RgbImage& second, const MeasuredPair& pair,
                            const MeasureSettings& settings, std::string& caption);

// A pair list's pair as measured: the matches the pose was estimated from (in measured pixels),
// a sample of its inliers green and of its outliers red, each given up to half of
// kReportMatchSample and the other's unused share; matches whose ends lie outside their picture are
// counted but not drawn. A failed pose (`posed` false) draws no lines. The picture's top line gives
// the counts; `caption` says them in words for the page.
RgbImage reportPoseMatchPicture(const RgbImage& first, const RgbImage& second, const PoseMatches& matches, bool posed,
                                const ResizeRule& resize, std::string& caption);

}  // namespace features
