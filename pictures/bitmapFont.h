// A tiny 5 x 7 bitmap font for labels drawn into pictures: digits, lower-case letters, blank and
// the punctuation ":(),.-/". Other characters take a cell but draw nothing.
#pragma once

#include <string>

#include "pictures/drawing.h"

namespace features {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Draws the text with its top-left corner at (x, y); every font pixel becomes scale x scale.
void drawText(RgbImage& image, int x, int y, const std::string& text, int scale, Rgb color);

}  // namespace features
