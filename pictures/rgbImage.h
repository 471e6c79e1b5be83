// An 8-bit RGB picture for the picture-making commands: red first, top row first, rows packed.
// Reads any image file the program's image readers know and writes binary PPM files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace features {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3 bytes

    RgbImage() = default;
    RgbImage(int w, int h, uint8_t fill = 0);

    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Gray, gray with alpha, RGB and RGBA pictures become RGB (alpha is dropped). False when the file
// cannot be read as a single picture, or declares one too large to hold.
bool loadRgbImage(const std::string& path, RgbImage& image);

// Binary PPM ("P6", maximum value 255), written whole or not at all. False when the file cannot be
// written completely, `problem` then saying "couldn't write PATH: " and the system's reason.
bool savePpm(const std::string& path, const RgbImage& image, std::string& problem);

}  // namespace features
