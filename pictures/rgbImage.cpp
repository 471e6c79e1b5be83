// The RGB picture record, read through the guarded reader and written as binary PPM.
#include "pictures/rgbImage.h"


#include <cstdio>
#include <new>

#include "engine/pixels/prepare.h"
#include "support/outputFile.h"
#include "engine/pixels/pictureReader.h"

namespace features {

// Holds pictures as one packed block of bytes, three per pixel, allocated and filled here. Loading
// decodes a file through the picture reader, then sizes such a block and fills it row by row.
// Saving writes a short text header and then the block as it stands.
RgbImage::RgbImage(int w, int h, uint8_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3, fill) {}

bool loadRgbImage(const std::string& path, RgbImage& image) {
    std::string problem;
    Fl_Shared_Image* picture = nullptr;
    try {
        picture = readPicture(path.c_str(), kDetectionPictureLimits, problem);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (picture == nullptr) return false;
    // Damaged, indexed (several data arrays) and empty pictures are not read.
    const bool readable = pictureDecoded(picture) && pictureHasPixels(picture);
    if (readable) {
        // The caller's image is replaced only once the picture has proved readable; an unreadable
        // one leaves it as it was.
        image = RgbImage(pictureWidth(picture), pictureHeight(picture));
        for (int y = 0; y < image.height; ++y) pictureRgbRow(picture, y, image.at(0, y));
    }
    releasePicture(picture);
    return readable;
}

bool savePpm(const std::string& path, const RgbImage& image, std::string& problem) {
    OutputFile file(path);
    // Two ints of up to 11 characters and the fixed text fit well within 64 bytes.
    char header[64];
    const int length = snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width, image.height);
    const bool ok = file.open() && file.write(header, static_cast<size_t>(length)) &&
                    file.write(image.pixels.data(), image.pixels.size()) && file.commit();
    if (!ok) problem = "couldn't write " + path + ": " + file.reason();
    return ok;
}

}  // namespace features
