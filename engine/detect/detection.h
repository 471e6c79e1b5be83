// Finds features in a float RGB image (red first, top row first, values 0 to 1), or in the rows of
// a decoded picture read as that image (engine/imageRows.h).
#pragma once

#include <exception>

#include "engine/features/feature.h"
#include "engine/pixels/imageRows.h"
#include "imagelib/image.h"
#include "support/outputFile.h"

namespace features {

// Type 1: dummy detector; 2: Harris detector; 3: multi-scale oriented patches. Appends, then numbers every feature of
// the list from 1. Any other type returns false and leaves the list as it was.
bool computeFeatures(const CFloat32Image& image, FeatureList& features, int featureType);
// computeFeatures, choosing whether the Harris detector writes its diagnostic images.
bool detectFeatures(const ImageRows& image, FeatureList& features, int featureType, bool writeDiagnosticImages);
// Sets every feature's id to its position, counted from 1.
void numberFeatures(FeatureList& features);
// Picks the pixels whose 8-bit red + green + blue sum is 1, 101, 201, ...; orientation 0.
void detectDummyFeatures(const ImageRows& image, FeatureList& features);
// The diagnostic images the Harris detector writes into the current folder.
constexpr const char* kHarrisStrengthFile = "harris.tga";
constexpr const char* kHarrisMaximaFile = "harrisMax.tga";

// Strict local maxima of the corner strength, described by their 5 x 5 gray values. Also writes
// "harris.tga" and "harrisMax.tga" into the current folder unless told not to (the benchmark).
// Raises CError when a diagnostic image cannot be written.
void detectHarrisFeatures(const ImageRows& image, FeatureList& features, bool writeDiagnosticImages = true);
// The two diagnostic images of the Harris detector, kept in memory: the strength as bytes (bottom
// row first) and 255 at every feature.
struct HarrisDiagnosticImages {
    CUint8Image strength;
    CUint8Image maxima;
};
// Appends the Harris features (unnumbered) and, when diagnostics is given, fills its two images
// instead of writing them.
void detectHarrisFeatures(const ImageRows& image, FeatureList& features, HarrisDiagnosticImages* diagnostics);
// Writes them as harris.tga and harrisMax.tga into the current folder; raises CError on failure.
void writeHarrisDiagnosticImages(const HarrisDiagnosticImages& diagnostics);
// The same write in two steps, for a run that learns only later whether it keeps the images: the
// constructor writes and syncs both under temporary names (a failure is kept, not raised), and
// publish() gives them their names, with writeHarrisDiagnosticImages's errors and outcome. Images
// never published leave no file behind.
class PreparedHarrisImages {
public:
    explicit PreparedHarrisImages(const HarrisDiagnosticImages& diagnostics);
    void publish();

private:
    OutputFile strength_;
    OutputFile maxima_;
    std::exception_ptr strengthFailure_;  // then the maxima were not written
    std::exception_ptr maximaFailure_;
};
// Fills strengthImage and orientationImage, which must have the gray image's size, one band.
void computeHarrisStrength(const CFloat32Image& grayImage, const CFloat32Image& blurredImage,
                           CFloat32Image& strengthImage, CFloat32Image& orientationImage);
// Fills maximaImage (the strength image's size, one band) with 255 at maxima, 0 elsewhere.
void findLocalMaxima(const CFloat32Image& strengthImage, CUint8Image& maximaImage);

}  // namespace features
