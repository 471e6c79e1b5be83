// The rows a detector reads: those of a float image, or those of a decoded picture turned one at a
// time into exactly the floats its float image would hold, so that no picture-sized copy is made.
#pragma once

#include <vector>

#include "imagelib/image.h"

class Fl_Image;
class Fl_Shared_Image;

namespace features {

class ImageRows {
public:
    // Rows straight from the image (any band count), no copy. Implicit: every detector that takes
    // rows takes a float image as well.
    ImageRows(const CFloat32Image& image);
    // Rows of red, green and blue, each byte / 255 as convertFltkImage makes them; the picture
    // must have pixels (pictureHasPixels) and outlive the rows.
    explicit ImageRows(const Fl_Image& picture);
    // The same for a picture of readPicture's, without the toolkit's headers.
    explicit ImageRows(const Fl_Shared_Image& picture);

    int width() const { return width_; }
    int height() const { return height_; }
    int bands() const { return bands_; }
    // Row y, bands() floats per pixel; valid until the next call. One reader at a time.
    const float* row(int y) const;
    // Row y of a decoded picture as red, green and blue bytes (row(y) holds each / 255), or null
    // for rows of a float image; valid until the next call.
    const unsigned char* rgbBytes(int y) const;

private:
    const CFloat32Image* image_ = nullptr;
    const Fl_Image* picture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bands_ = 0;
    mutable std::vector<unsigned char> bytes_;
    mutable std::vector<float> floats_;
};

}  // namespace features
