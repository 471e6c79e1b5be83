// Turns image files into the engine's float RGB images and float images back into byte images.
#pragma once

#include "imagelib/image.h"

class Fl_Image;

bool loadFeatureImage(const char* path, CFloat32Image& floatImage);
bool convertFltkImage(const Fl_Image* image, CFloat32Image& floatImage);
void convertByteToFloat(const CUint8Image& byteImage, CFloat32Image& floatImage);
void convertFloatToByte(const CFloat32Image& floatImage, CUint8Image& byteImage);
