// Turns image files into the engine's float RGB images and float images back into byte images.
#pragma once

#include <cmath>

#include "imagelib/image.h"

class Fl_Image;
class Fl_Shared_Image;

// Fl_Shared_Image::get at the picture's own size, keeping the toolkit's complaints off standard
// error. Raises CError for a file that cannot be opened or a picture too large to hold. The reference is the caller's.
Fl_Shared_Image* readFltkImage(const char* path);

bool loadFeatureImage(const char* path, CFloat32Image& floatImage);
bool convertFltkImage(const Fl_Image* image, CFloat32Image& floatImage);
void convertByteToFloat(const CUint8Image& byteImage, CFloat32Image& floatImage);
void convertFloatToByte(const CFloat32Image& floatImage, CUint8Image& byteImage);

// One value as convertFloatToByte stores it: 0..1 to 0..255, rounded half up, clamped; NaN is 0.
inline unsigned char floatToByte(float value) {
    const float v = std::floor(255.0f * value + 0.5f);
    return v > 0.0f ? (v < 255.0f ? static_cast<unsigned char>(v) : 255) : 0;
}
