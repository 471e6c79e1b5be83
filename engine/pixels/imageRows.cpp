// Float rows of an image or of a decoded picture, one row at a time.
#include "engine/pixels/imageRows.h"

#include <FL/Fl_Image.H>
#include <FL/Fl_Shared_Image.H>

#include "engine/pixels/internal/byteFloats.h"
#include "engine/pixels/pictureReader.h"

namespace features {

ImageRows::ImageRows(const CFloat32Image& image) : image_(&image) {
    const ImageShape shape = image.Shape();
    width_ = shape.width;
    height_ = shape.height;
    bands_ = shape.nBands;
}

ImageRows::ImageRows(const Fl_Shared_Image& picture) : ImageRows(static_cast<const Fl_Image&>(picture)) {}

ImageRows::ImageRows(const Fl_Image& picture)
    : picture_(&picture), width_(picture.w()), height_(picture.h()), bands_(3) {
    floats_.resize(static_cast<std::size_t>(width_) * 3);
    if (picture.d() != 3) bytes_.resize(floats_.size());
}

const float* ImageRows::row(int y) const {
    if (image_ != nullptr) return image_->Row(y);
    bytesToFloats(rgbBytes(y), floats_.data(), floats_.size());
    return floats_.data();
}

const unsigned char* ImageRows::rgbBytes(int y) const {
    if (picture_ == nullptr) return nullptr;
    // Red, green and blue bytes are read where they lie; other depths are spread out first.
    if (picture_->d() == 3) return pictureRow(picture_, y);
    pictureRgbRow(picture_, y, bytes_.data());
    return bytes_.data();
}

}  // namespace features
