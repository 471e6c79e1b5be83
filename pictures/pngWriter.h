// Writes an RGB picture as an 8-bit PNG file through libpng.
#pragma once

#include <string>

#include "pictures/rgbImage.h"

namespace features {

// False when the file cannot be written completely, `problem` then saying "couldn't write PATH: "
// and the system's reason; the previous file is then kept.
bool savePng(const std::string& path, const RgbImage& image, std::string& problem);

}  // namespace features
