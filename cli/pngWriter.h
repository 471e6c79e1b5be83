// Writes an RGB picture as an 8-bit PNG file through libpng.
#pragma once

#include <string>

#include "cli/rgbImage.h"

// False when the file cannot be written completely; a partly written file is removed.
bool savePng(const std::string& path, const RgbImage& image);
