#include "engine/prepare.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Shared_Image.H>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/pictureSize.h"
#include "engine/quietStandardError.h"
#include "imagelib/imagefile.h"

namespace {

// Pictures whose float image could not be held anyway (its byte count must fit an int). The
// toolkit's readers would compute their own array sizes with wrapping int products.
const long long kMostPixels = 0x7fffffffLL / (3 * sizeof(float));

// A gray TGA gives one band; the engine always wants red, green and blue, so the gray value goes
// into all three, as FLTK's gray readers do. Rows are turned upside down like every TGA image.
void convertGrayByteToFloat(const CUint8Image& byteImage, CFloat32Image& floatImage) {
    const ImageShape shape = byteImage.Shape();
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            float v = byteImage.Sample(x, y, 0) / 255.0f;
            int row = shape.height - 1 - y;
            for (int b = 0; b < 3; ++b) floatImage.Sample(x, row, b) = v;
        }
    }
}

}  // namespace

Fl_Shared_Image* readFltkImage(const char* path) {
    // Said plainly here: the TGA fallback would call a missing picture a file type it does not know.
    FILE* file = fopen(path, "rb");
    if (!file) throw CError("loadFeatureImage: could not open %s", path);
    fclose(file);
    long long width = 0, height = 0;
    if (readPictureSize(path, width, height) &&
        (width > kMostPixels || height > kMostPixels || width * height > kMostPixels))
        throw CError("loadFeatureImage(%s): image is too large", path);
    if (!pictureFitsFile(path))
        throw CError("loadFeatureImage(%s): damaged or unreadable image file", path);
    QuietStandardError quiet;
    return Fl_Shared_Image::get(path, 0, 0);
}

bool loadFeatureImage(const char* path, CFloat32Image& floatImage) {
    // The reference is kept: the process ends after one command.
    Fl_Shared_Image* image = readFltkImage(path);
    if (image && (image->fail() || image->w() <= 0 || image->h() <= 0))
        throw CError("loadFeatureImage(%s): damaged or unreadable image file", path);
    if (image) {
        floatImage = CFloat32Image(image->w(), image->h(), 3);
        if (convertFltkImage(image, floatImage)) return true;
        printf("couldn't convert image to RGB format\n");
        return false;
    }

    CUint8Image byteImage;
    ReadFile(byteImage, path);
    ImageShape shape = byteImage.Shape();
    floatImage = CFloat32Image(shape.width, shape.height, 3);
    if (shape.nBands == 1) {
        convertGrayByteToFloat(byteImage, floatImage);
    } else {
        convertByteToFloat(byteImage, floatImage);
    }
    return true;
}

bool convertFltkImage(const Fl_Image* image, CFloat32Image& floatImage) {
    // Several data arrays (pixmaps made of GIF and XPM files) and bitmaps (depth 0) hold no
    // bytes per pixel we could read.
    if (!image || image->count() != 1 || image->d() < 1 || !image->data() || !image->data()[0]) return false;
    ImageShape shape = floatImage.Shape();
    if (shape.width < image->w() || shape.height < image->h() || shape.nBands != 3) return false;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(image->data()[0]);
    const int depth = image->d();
    size_t offset = 0;
    for (int y = 0; y < image->h(); ++y) {
        float* row = floatImage.Row(y);
        for (int x = 0; x < image->w(); ++x, offset += depth) {
            if (depth < 3) {
                float v = p[offset] / 255.0f;
                row[3 * x] = v;
                row[3 * x + 1] = v;
                row[3 * x + 2] = v;
            } else {
                row[3 * x] = p[offset] / 255.0f;
                row[3 * x + 1] = p[offset + 1] / 255.0f;
                row[3 * x + 2] = p[offset + 2] / 255.0f;
            }
        }
    }
    return true;
}

void convertByteToFloat(const CUint8Image& byteImage, CFloat32Image& floatImage) {
    ImageShape from = byteImage.Shape();
    ImageShape to = floatImage.Shape();
    const int bands = std::min(from.nBands, 3);
    if (to.nBands != bands || to.width < from.width || to.height < from.height)
        throw CError("convertByteToFloat: the float image does not fit the byte image");

    const CUint8Image& source = byteImage;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            for (int b = 0; b < bands; ++b) {
                // 0..255 / 255 always lies inside the float range, so there is nothing to clamp.
                floatImage.Sample(x, from.height - 1 - y, bands - 1 - b) = source.Sample(x, y, b) / 255.0f;
            }
        }
    }
}

void convertFloatToByte(const CFloat32Image& floatImage, CUint8Image& byteImage) {
    ImageShape from = floatImage.Shape();
    ImageShape to = byteImage.Shape();
    if (to.nBands != from.nBands || to.width < from.width || to.height < from.height)
        throw CError("convertFloatToByte: the byte image does not fit the float image");

    const CFloat32Image& source = floatImage;
    const int bands = from.nBands;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            for (int b = 0; b < bands; ++b) {
                byteImage.Sample(x, from.height - 1 - y, bands - 1 - b) = floatToByte(source.Sample(x, y, b));
            }
        }
    }
}
