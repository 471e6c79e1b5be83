// Pixels, rectangles, lines and crosses on RGB pictures, clipped to the picture.
#include "pictures/drawing.h"

#include <cstdlib>

namespace features {

void setPixel(RgbImage& image, int x, int y, Rgb color) {
    if (!image.contains(x, y)) return;
    uint8_t* p = image.at(x, y);
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
}

void blendPixel(RgbImage& image, int x, int y, Rgb color) {
    if (!image.contains(x, y)) return;
    uint8_t* p = image.at(x, y);
    p[0] = static_cast<uint8_t>((p[0] + color.r + 1) / 2);
    p[1] = static_cast<uint8_t>((p[1] + color.g + 1) / 2);
    p[2] = static_cast<uint8_t>((p[2] + color.b + 1) / 2);
}

void fillRect(RgbImage& image, int x, int y, int width, int height, Rgb color) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) setPixel(image, column, row, color);
}

void pasteImage(RgbImage& target, const RgbImage& source, int x, int y) {
    for (int row = 0; row < source.height; ++row)
        for (int column = 0; column < source.width; ++column) {
            const uint8_t* p = source.at(column, row);
            setPixel(target, x + column, y + row, Rgb{p[0], p[1], p[2]});
        }
}

// Bresenham's algorithm, all octants. Coordinates come from feature files and are clipped only
// pixel by pixel, so the step count is bounded by the caller keeping points near the picture.
void drawLine(RgbImage& image, int x0, int y0, int x1, int y1, Rgb color) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        setPixel(image, x0, y0, color);
        if (x0 == x1 && y0 == y1) break;
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
}

void drawCross(RgbImage& image, int x, int y, int arm, Rgb color) {
    for (int d = -arm; d <= arm; ++d) {
        setPixel(image, x + d, y, color);
        setPixel(image, x, y + d, color);
    }
}

}  // namespace features
