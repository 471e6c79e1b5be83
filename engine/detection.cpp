// The two detectors and the dispatcher that numbers their features.
#include "engine/detection.h"

#include <cmath>

#include "engine/harris.h"
#include "engine/prepare.h"
#include "imagelib/convert.h"
#include "imagelib/imagefile.h"

namespace {

const int kDummyType = 1;
const int kHarrisType = 2;
const int kDescriptorRadius = 2;

// The 5 x 5 gray values around (x, y), row by row, top row first; 0 outside the image.
std::vector<double> grayPatch(const CFloat32Image& grayImage, int x, int y) {
    const ImageShape shape = grayImage.Shape();
    std::vector<double> values;
    values.reserve((2 * kDescriptorRadius + 1) * (2 * kDescriptorRadius + 1));
    for (int dy = -kDescriptorRadius; dy <= kDescriptorRadius; ++dy) {
        for (int dx = -kDescriptorRadius; dx <= kDescriptorRadius; ++dx) {
            values.push_back(shape.Contains(x + dx, y + dy) ? grayImage.Sample(x + dx, y + dy, 0) : 0.0);
        }
    }
    return values;
}

}  // namespace

bool computeFeatures(const CFloat32Image& image, FeatureList& features, int featureType) {
    if (featureType == kDummyType) {
        detectDummyFeatures(image, features);
    } else if (featureType == kHarrisType) {
        detectHarrisFeatures(image, features);
    } else {
        return false;
    }
    for (size_t i = 0; i < features.size(); ++i) features[i].id = static_cast<int>(i + 1);
    return true;
}

void detectDummyFeatures(const CFloat32Image& image, FeatureList& features) {
    const CFloat32Image& source = image;
    const ImageShape shape = source.Shape();
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            const double sum = static_cast<double>(source.Sample(x, y, 0)) + source.Sample(x, y, 1) +
                               source.Sample(x, y, 2);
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
    CFloat32Image grayImage = ConvertToGray(image);
    const ImageShape shape = grayImage.Shape();
    const int width = shape.width;
    const int height = shape.height;

    // The strength plane as computeHarrisStrength makes it; the smoothed image and its gradients,
    // which only give the orientation, are evaluated at the features alone (same arithmetic).
    CFloat32Image strengthImage(width, height, 1);
    computeCornerStrength(grayImage, strengthImage);
    CUint8Image maximaImage(width, height, 1);
    findLocalMaxima(strengthImage, maximaImage);

    if (writeDiagnosticImages) {
        CUint8Image strengthBytes(width, height, 1);
        convertFloatToByte(strengthImage, strengthBytes);
        WriteFile(strengthBytes, "harris.tga");
        // Written as it is: top row first, unlike the strength image above.
        WriteFile(maximaImage, "harrisMax.tga");
    }

    for (int y = 0; y < height; ++y) {
        const unsigned char* maxima = maximaImage.Row(y);
        for (int x = 0; x < width; ++x) {
            if (maxima[x] == 0) continue;
            Feature feature;
            feature.type = kHarrisType;
            feature.x = x;
            feature.y = y;
            feature.orientation = gradientDirectionAt(grayImage, x, y);
            feature.descriptor = grayPatch(grayImage, x, y);
            features.push_back(feature);
        }
    }
}
