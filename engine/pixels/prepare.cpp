// Image preparation for detection: picture files to float RGB images, and the byte/float conversions.
#include "engine/pixels/prepare.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Shared_Image.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/imagefile.h"
#include "engine/pixels/pictureReader.h"

namespace features {

namespace {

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

// Pictures whose float image could not be held anyway (its byte count must fit an int). The
// toolkit's readers would compute their own array sizes with wrapping int products.
const long long kMostPixels = 0x7fffffffLL / (3 * sizeof(float));

}  // namespace

const PictureLimits kDetectionPictureLimits = {kMostPixels, kMostPixels};

bool loadFeatureImage(const char* path, CFloat32Image& floatImage) {
    if (readFeatureImage(path, floatImage)) return true;
    printf("couldn't convert image to RGB format\n");
    return false;
}

bool loadFeaturePicture(const char* path, DetectionPicture& picture) {
    if (readFeaturePicture(path, picture)) return true;
    printf("couldn't convert image to RGB format\n");
    return false;
}

bool readFeatureImage(const char* path, CFloat32Image& floatImage) {
    DetectionPicture read;
    if (!readFeaturePicture(path, read)) return false;
    if (!read.picture) {
        floatImage = std::move(read.image);
        return true;
    }
    floatImage = CFloat32Image(read.picture->w(), read.picture->h(), 3);
    return convertFltkImage(read.picture.get(), floatImage);
}

ImageRows DetectionPicture::rows() const { return picture ? ImageRows(*picture) : ImageRows(image); }

bool readFeaturePicture(const char* path, DetectionPicture& read) {
    std::string problem;
    // Released when done with, so that the toolkit's cache neither grows nor serves a changed file again.
    HeldPicture picture(readPicture(path, kDetectionPictureLimits, problem));
    if (!problem.empty() || (picture && (picture->fail() || picture->w() <= 0 || picture->h() <= 0))) {
        // The reader's "image PATH: why" in the loader's words; the reader has already tried to
        // open the file, so its reason decides, without opening it again.
        const std::size_t lead = std::strlen("image ") + std::strlen(path) + 2;
        const std::string why = problem.empty() ? kDamagedPicture : problem.substr(lead);
        if (why == "could not open") throw CError("loadFeatureImage: could not open %s", path);
        throw CError(("loadFeatureImage(" + std::string(path) + "): " + why).c_str());
    }
    if (picture) {
        if (!pictureHasPixels(picture.get())) return false;
        read.picture = std::move(picture);
        return true;
    }

    CUint8Image byteImage;
    ReadFile(byteImage, path);
    ImageShape shape = byteImage.Shape();
    read.image = CFloat32Image(shape.width, shape.height, 3);
    if (shape.nBands == 1) {
        convertGrayByteToFloat(byteImage, read.image);
    } else {
        convertByteToFloat(byteImage, read.image);
    }
    return true;
}

bool convertFltkImage(const Fl_Image* image, CFloat32Image& floatImage) {
    if (!pictureHasPixels(image)) return false;
    ImageShape shape = floatImage.Shape();
    if (shape.width < image->w() || shape.height < image->h() || shape.nBands != 3) return false;
    std::vector<unsigned char> rgb(static_cast<size_t>(image->w()) * 3);
    for (int y = 0; y < image->h(); ++y) {
        pictureRgbRow(image, y, rgb.data());
        float* row = floatImage.Row(y);
        for (size_t k = 0; k < rgb.size(); ++k) row[k] = rgb[k] / 255.0f;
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

}  // namespace features
