// Float rows of an image or of a decoded picture, one row at a time.
#include "engine/imageRows.h"

#include <FL/Fl_Image.H>

#include "support/pictureReader.h"

namespace {

// byte / 255 for every byte, the single-precision division the float image is made with.
struct ByteScale {
    float value[256];
    ByteScale() {
        for (int b = 0; b < 256; ++b) value[b] = static_cast<unsigned char>(b) / 255.0f;
    }
};

const ByteScale& byteScale() {
    static const ByteScale scale;
    return scale;
}

}  // namespace

ImageRows::ImageRows(const CFloat32Image& image) : image_(&image) {
    const ImageShape shape = image.Shape();
    width_ = shape.width;
    height_ = shape.height;
    bands_ = shape.nBands;
}

ImageRows::ImageRows(const Fl_Image& picture)
    : picture_(&picture), width_(picture.w()), height_(picture.h()), bands_(3) {
    floats_.resize(static_cast<std::size_t>(width_) * 3);
    if (picture.d() != 3) bytes_.resize(floats_.size());
}

const float* ImageRows::row(int y) const {
    if (image_ != nullptr) return image_->Row(y);
    // Red, green and blue bytes are read where they lie; other depths are spread out first.
    const unsigned char* bytes = bytes_.data();
    if (picture_->d() == 3) {
        bytes = pictureRow(picture_, y);
    } else {
        pictureRgbRow(picture_, y, bytes_.data());
    }
    const float* scale = byteScale().value;
    for (std::size_t k = 0; k < floats_.size(); ++k) floats_[k] = scale[bytes[k]];
    return floats_.data();
}
