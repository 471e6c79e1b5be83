// Writes an RGB picture as a baseline JPEG file through libjpeg, for the report's photographs,
// where a PNG would be ten times the size.
#pragma once

#include <string>

#include "pictures/rgbImage.h"

namespace features {

// The quality of the report's pictures: an HPatches-sized report (116 sequences, 5 pairs, 3 sources)
// stays well under 80 MB while the match lines stay clear enough to tell green from red.
constexpr int kReportJpegQuality = 50;

// Encodes with the integer transform and fixed tables, so the same picture gives the same bytes on
// every machine that has the same libjpeg. False when the file cannot be written completely,
// `problem` then saying "couldn't write PATH: " and why; the previous file is then kept.
bool saveJpeg(const std::string& path, const RgbImage& image, int quality, std::string& problem);

}  // namespace features
