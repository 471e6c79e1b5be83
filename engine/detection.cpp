// The detectors' dispatcher that numbers their features, and the dummy and Harris detectors.
#include "engine/detection.h"

#include <cmath>
#include <iterator>

#include "engine/harrisStream.h"
#include "engine/orientedPatches.h"
#include "engine/prepare.h"
#include "imagelib/convert.h"
#include "imagelib/imagefile.h"
#include "support/hugePageBlock.h"

namespace {

const int kDummyType = featureTypeNumber(FeatureType::dummy);
const int kHarrisType = featureTypeNumber(FeatureType::harris);
const size_t kHugePageMinimum = size_t(256) << 10;

}  // namespace

bool computeFeatures(const CFloat32Image& image, FeatureList& features, int featureType) {
    return detectFeatures(image, features, featureType, true);
}

bool detectFeatures(const CFloat32Image& image, FeatureList& features, int featureType, bool writeDiagnosticImages) {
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

void detectDummyFeatures(const CFloat32Image& image, FeatureList& features) {
    const CFloat32Image& source = image;
    const ImageShape shape = source.Shape();
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            const double sum =
                static_cast<double>(source.Sample(x, y, 0)) + source.Sample(x, y, 1) + source.Sample(x, y, 2);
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

void detectHarrisFeatures(const CFloat32Image& image, FeatureList& features, bool writeDiagnosticImages) {
    const ImageShape shape = image.Shape();
    // Any band count but one or three raises the converter's own error.
    if (shape.nBands != 1 && shape.nBands != 3) ConvertToGray(image);
    const int width = shape.width;
    const int height = shape.height;

    // Features join the list only once the diagnostic images are written, so that a failed
    // write leaves the list as it was.
    FeatureList found;
    HarrisStreamOutputs outputs;
    outputs.features = &found;
    outputs.featureType = kHarrisType;
    if (!writeDiagnosticImages) {
        streamHarris(image, outputs);
    } else {
        // The two diagnostic planes share one block of huge pages when they are large enough
        // for the page faults to matter: each fresh 4 KiB page costs a fault on first touch.
        const size_t planeBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
        HugePageBlock block(planeBytes >= kHugePageMinimum ? 2 * planeBytes : 0);
        CUint8Image strengthBytes, maximaImage;
        if (block.data()) {
            strengthBytes.Reallocate(ImageShape(width, height, 1), block.data(), false, width);
            maximaImage.Reallocate(ImageShape(width, height, 1), block.data() + planeBytes, false, width);
        } else {
            strengthBytes = CUint8Image(width, height, 1);
            maximaImage = CUint8Image(width, height, 1);
        }
        // The strength goes straight to bytes, as convertFloatToByte would store the plane.
        outputs.strengthBytes = &strengthBytes;
        outputs.maxima = &maximaImage;
        streamHarris(image, outputs);
        WriteFile(strengthBytes, kHarrisStrengthFile);
        // Written as it is: top row first, unlike the strength image above.
        WriteFile(maximaImage, kHarrisMaximaFile);
    }
    if (features.empty()) {
        features.swap(found);
    } else {
        features.insert(features.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
}
