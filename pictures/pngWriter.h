// Writes an RGB picture as an 8-bit PNG file through libpng.
#pragma once

#include <string>

#include "pictures/rgbImage.h"

namespace features {

// False when the file cannot be written completely (with the system's reason when reason is
// given); the previous file is then kept.
bool savePng(const std::string& path, const RgbImage& image, std::string* reason = nullptr);

}  // namespace features
