// Turns image files into the engine's float RGB images and float images back into byte images.
#pragma once

#include <cmath>

#include "engine/pixels/imageRows.h"
#include "imagelib/image.h"
#include "engine/pixels/pictureReader.h"

class Fl_Image;
class Fl_Shared_Image;

namespace features {

// The largest pictures the detectors take: their float image's byte count must fit an int.
extern const PictureLimits kDetectionPictureLimits;

// Reads the picture through the guarded reader, or a TGA file through the image library when no
// toolkit reader knows it. Raises CError for a file that cannot be opened, a picture too large to
// hold or a damaged one.
bool loadFeatureImage(const char* path, CFloat32Image& floatImage);
// The same, silent and without keeping the toolkit's cached picture, for callers that live on
// (the Python module): false where loadFeatureImage says "couldn't convert image to RGB format".
bool readFeatureImage(const char* path, CFloat32Image& floatImage);
// A picture read for detection: the toolkit's decoded picture when one of its readers knows the
// file, which detectors read row by row without a float copy; otherwise (TGA) the float image.
struct DetectionPicture {
    HeldPicture picture;
    CFloat32Image image;
    ImageRows rows() const;
};
// loadFeatureImage and readFeatureImage into a DetectionPicture: the same files, errors and lines.
bool loadFeaturePicture(const char* path, DetectionPicture& picture);
bool readFeaturePicture(const char* path, DetectionPicture& picture);
// Fills an already-sized width × height × 3 float image from a picture with pixels.
bool convertFltkImage(const Fl_Image* image, CFloat32Image& floatImage);
void convertByteToFloat(const CUint8Image& byteImage, CFloat32Image& floatImage);
void convertFloatToByte(const CFloat32Image& floatImage, CUint8Image& byteImage);

// One value as convertFloatToByte stores it: 0..1 to 0..255, rounded half up, clamped; NaN is 0.
inline unsigned char floatToByte(float value) {
    const float v = std::floor(255.0f * value + 0.5f);
    return v > 0.0f ? (v < 255.0f ? static_cast<unsigned char>(v) : 255) : 0;
}

}  // namespace features
