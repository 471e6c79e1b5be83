// The Harris detector run row by row: each gray, gradient and strength row is made once, kept
// in a small ring while later rows need it, and nothing image-sized is allocated unless asked
// for. The row steps come from the active SIMD path; every path gives the same bits.
#pragma once

#include "engine/features/feature.h"
#include "engine/pixels/imageRows.h"
#include "imagelib/image.h"

namespace features {

struct HarrisStreamOutputs {
    CFloat32Image* strength = nullptr;     // the whole strength plane, when given (image-sized, one band)
    CUint8Image* strengthBytes = nullptr;  // the same as convertFloatToByte makes it (bottom row first)
    CUint8Image* maxima = nullptr;         // the whole maxima plane, when given (image-sized, one band)
    FeatureList* features = nullptr;       // the features in scan order are appended here, when given
    int featureType = 0;
};

// image is a 3-band color image (converted to gray as ConvertToGray does) or a 1-band gray one.
void streamHarris(const ImageRows& image, const HarrisStreamOutputs& outputs);

// findLocalMaxima's work on a one-band strength plane.
void streamLocalMaxima(const CFloat32Image& strength, CUint8Image& maxima);

}  // namespace features
