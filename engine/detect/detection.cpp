// The detectors' dispatcher that numbers their features, and the dummy and Harris detectors.
#include "engine/detect/detection.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/detect/internal/harrisStream.h"
#include "engine/detect/orientedPatches.h"
#include "engine/pixels/prepare.h"
#include "imagelib/convert.h"
#include "imagelib/imagefile.h"
#include "support/hugePageBlock.h"

namespace features {

namespace {

const int kDummyType = featureTypeNumber(FeatureType::dummy);
const int kHarrisType = featureTypeNumber(FeatureType::harris);
const size_t kHugePageMinimum = size_t(256) << 10;

}  // namespace

bool computeFeatures(const CFloat32Image& image, FeatureList& features, int featureType) {
    return detectFeatures(image, features, featureType, true);
}

bool detectFeatures(const ImageRows& image, FeatureList& features, int featureType, bool writeDiagnosticImages) {
    FeatureType type;
    if (!featureTypeFromNumber(featureType, type)) return false;
    switch (type) {
        case FeatureType::dummy:
            detectDummyFeatures(image, features);
            break;
        case FeatureType::harris:
            detectHarrisFeatures(image, features, writeDiagnosticImages);
            break;
        case FeatureType::orientedPatches:
            detectOrientedPatches(image, features);
            break;
        case FeatureType::siftKey:
            return false;  // keys are read from files, never detected here
    }
    numberFeatures(features);
    return true;
}

void numberFeatures(FeatureList& features) {
    for (size_t i = 0; i < features.size(); ++i) features[i].id = static_cast<int>(i + 1);
}

void detectDummyFeatures(const ImageRows& image, FeatureList& features) {
    // Three bands are read from every pixel, as from the float image (fewer raise its error).
    if (image.bands() < 3 && image.width() > 0 && image.height() > 0)
        throw CError("detectDummyFeatures: the image has fewer than three bands");
    for (int y = 0; y < image.height(); ++y) {
        const float* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const float* pixel = row + static_cast<std::size_t>(x) * image.bands();
            const double sum = static_cast<double>(pixel[0]) + pixel[1] + pixel[2];
            // Back to the 8-bit sum; values the loader cannot produce are simply not picked.
            const double scaled = std::trunc(sum * 255.0 + 0.5);
            if (!(std::fabs(scaled) < 1e9) || static_cast<long long>(scaled) % 100 != 1) continue;
            Feature feature;
            feature.type = kDummyType;
            feature.x = x;
            feature.y = y;
            feature.orientation = 0.0;
            feature.descriptor.push_back(sum);
            features.push_back(feature);
        }
    }
}

void detectHarrisFeatures(const ImageRows& image, FeatureList& features, bool writeDiagnosticImages) {
    if (!writeDiagnosticImages) return detectHarrisFeatures(image, features, nullptr);
    // The two diagnostic planes share one block of huge pages when they are large enough for the
    // page faults to matter: each fresh 4 KiB page costs a fault on first touch.
    const ImageShape shape(image.width(), image.height(), image.bands());
    const size_t planeBytes =
        static_cast<size_t>(std::max(shape.width, 0)) * static_cast<size_t>(std::max(shape.height, 0));
    HugePageBlock block(planeBytes >= kHugePageMinimum ? 2 * planeBytes : 0);
    HarrisDiagnosticImages diagnostics;
    if (block.data() && (shape.nBands == 1 || shape.nBands == 3)) {
        diagnostics.strength.Reallocate(ImageShape(shape.width, shape.height, 1), block.data(), false, shape.width);
        diagnostics.maxima.Reallocate(ImageShape(shape.width, shape.height, 1), block.data() + planeBytes, false,
                                      shape.width);
    }
    // Features join the list only once the diagnostic images are written, so that a failed write
    // leaves the list as it was.
    FeatureList found;
    detectHarrisFeatures(image, found, &diagnostics);
    writeHarrisDiagnosticImages(diagnostics);
    if (features.empty()) {
        features.swap(found);
    } else {
        features.insert(features.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
}

void detectHarrisFeatures(const ImageRows& image, FeatureList& features, HarrisDiagnosticImages* diagnostics) {
    const ImageShape shape(image.width(), image.height(), image.bands());
    // Any band count but one or three gets the gray converter's own error.
    if (shape.nBands != 1 && shape.nBands != 3) throw CError("ConvertToGray: can only convert from 3-band (RGB) image");
    HarrisStreamOutputs outputs;
    outputs.features = &features;
    outputs.featureType = kHarrisType;
    if (diagnostics != nullptr) {
        const ImageShape plane(shape.width, shape.height, 1);
        if (!(diagnostics->strength.Shape() == plane)) diagnostics->strength = CUint8Image(plane);
        if (!(diagnostics->maxima.Shape() == plane)) diagnostics->maxima = CUint8Image(plane);
        // The strength goes straight to bytes, as convertFloatToByte would store the plane.
        outputs.strengthBytes = &diagnostics->strength;
        outputs.maxima = &diagnostics->maxima;
    }
    streamHarris(image, outputs);
}

void writeHarrisDiagnosticImages(const HarrisDiagnosticImages& diagnostics) {
    PreparedHarrisImages(diagnostics).publish();
}

PreparedHarrisImages::PreparedHarrisImages(const HarrisDiagnosticImages& diagnostics)
    : strength_(kHarrisStrengthFile), maxima_(kHarrisMaximaFile) {
    try {
        WriteFileUnpublished(diagnostics.strength, strength_);
    } catch (...) {
        strengthFailure_ = std::current_exception();
        return;
    }
    try {
        // Written as it is: top row first, unlike the strength image above.
        WriteFileUnpublished(diagnostics.maxima, maxima_);
    } catch (...) {
        maximaFailure_ = std::current_exception();
    }
}

void PreparedHarrisImages::publish() {
    if (strengthFailure_) std::rethrow_exception(strengthFailure_);
    PublishTga(strength_);
    if (maximaFailure_) std::rethrow_exception(maximaFailure_);
    PublishTga(maxima_);
}

}  // namespace features
