// Plain drawing on an RGB picture: everything is clipped to the picture.
#pragma once

#include <cstdint>

#include "pictures/rgbImage.h"

namespace features {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

void setPixel(RgbImage& image, int x, int y, Rgb color);
// The pixel moved halfway towards the colour, so that the picture stays visible beneath.
void blendPixel(RgbImage& image, int x, int y, Rgb color);
void fillRect(RgbImage& image, int x, int y, int width, int height, Rgb color);
// Copies the whole source with its top-left corner at (x, y).
void pasteImage(RgbImage& target, const RgbImage& source, int x, int y);
// Both end points are drawn.
void drawLine(RgbImage& image, int x0, int y0, int x1, int y1, Rgb color);
// A small plus sign of the given arm length centred on (x, y).
void drawCross(RgbImage& image, int x, int y, int arm, Rgb color);

}  // namespace features
