/*
 * Loads pictures through FLTK into a plain array of three bytes per pixel and saves such arrays as
 * binary PPM files. Loading brings gray, RGB and alpha-carrying pictures to the same RGB layout,
 * so later code needs to handle just one. Both directions report failure by returning false.
 */
#include "cli/rgbImage.h"

#include <FL/Fl_Shared_Image.H>

#include <cstdio>
#include <new>

#include "engine/prepare.h"

// The width is widened to size_t before multiplying, so the byte count of a large picture doesn't
// overflow int.
RgbImage::RgbImage(int w, int h, uint8_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3, fill) {}

namespace {

// Pictures too large to hold (the reader refuses them from their header) count as unreadable.
Fl_Shared_Image* readPicture(const std::string& path) {
    try {
        return readFltkImage(path.c_str());
    } catch (const CError&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

bool loadRgbImage(const std::string& path, RgbImage& image) {
    Fl_Shared_Image* picture = readPicture(path);
    if (picture == nullptr) return false;
    int w = picture->w(), h = picture->h(), depth = picture->d();
    // Damaged, indexed (several data arrays) and empty pictures are not read.
    bool readable = !picture->fail() && picture->count() == 1 && w > 0 && h > 0 && depth >= 1 &&
                    depth <= 4 && picture->data() != nullptr && picture->data()[0] != nullptr;
    if (readable) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(picture->data()[0]);
        // A line size of 0 means tightly packed rows: 5 pixels of depth 3 take 15 bytes. Otherwise
        // rows may carry padding and ld() gives the true step.
        int stride = picture->ld() != 0 ? picture->ld() : w * depth;
        image = RgbImage(w, h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = data + static_cast<size_t>(y) * stride;
            for (int x = 0; x < w; ++x) {
                const uint8_t* source = row + static_cast<size_t>(x) * depth;
                uint8_t* target = image.at(x, y);
                // Depth 1 is gray and depth 2 gray with alpha, so the first byte fills all three
                // bands. Alpha, in depths 2 and 4, is dropped.
                bool gray = depth < 3;
                target[0] = source[0];
                target[1] = gray ? source[0] : source[1];
                target[2] = gray ? source[0] : source[2];
            }
        }
    }
    picture->release();
    return readable;
}

bool savePpm(const std::string& path, const RgbImage& image) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = fprintf(file, "P6\n%d %d\n255\n", image.width, image.height) > 0 &&
              fwrite(image.pixels.data(), 1, image.pixels.size(), file) == image.pixels.size();
    // fclose stands first so that the file is closed even after a failed write; it also reveals
    // errors that appear when the buffer is flushed.
    ok = fclose(file) == 0 && ok;
    if (!ok) remove(path.c_str());
    return ok;
}
