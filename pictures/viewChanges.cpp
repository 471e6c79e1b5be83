// Blur, gain and noise of the generated views.
#include "pictures/viewChanges.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/detect/scalePyramid.h"
#include "pictures/sequenceRandom.h"

namespace features {

namespace {

constexpr int kSteps = 5;
// Streams of the seed's generator: the views' geometry draws from stream 0.
constexpr uint32_t kGainStream = 1;
constexpr uint32_t kNoiseStream = 2;

}  // namespace

void applyViewChanges(RgbImage& view, const ViewChanges& changes, uint32_t seed, int step) {
    if (!changes.any() || view.width <= 0 || view.height <= 0) return;
    const double share = static_cast<double>(step) / kSteps;
    SequenceRandom gainRandom(seed, kGainStream);
    const bool firstBrighter = gainRandom.uniform(0.0, 1.0) < 0.5;
    const bool brighter = (step % 2 == 1) == firstBrighter;
    const double gain = 1.0 + (brighter ? 1.0 : -1.0) * changes.brightness * share;
    const double deviation = changes.noise * share;
    // Each view has its own noise stream, so a view does not depend on how the others were made.
    SequenceRandom noiseRandom(seed, kNoiseStream + static_cast<uint32_t>(step));

    const std::size_t pixels = static_cast<std::size_t>(view.width) * view.height;
    std::vector<std::vector<float>> bands(3, std::vector<float>(pixels));
    for (std::size_t i = 0; i < pixels; ++i)
        for (int band = 0; band < 3; ++band) bands[band][i] = view.pixels[3 * i + band];
    if (changes.blur > 0.0) {
        const std::vector<float> kernel = gaussianHalfKernel(changes.blur * share);
        std::vector<float> scratch;
        for (std::vector<float>& plane : bands)
            smoothPlane(plane.data(), view.width, view.height, kernel, plane.data(), scratch);
    }
    for (std::size_t i = 0; i < pixels; ++i)
        for (int band = 0; band < 3; ++band) {
            double value = bands[band][i] * gain;
            if (deviation > 0.0) value += deviation * noiseRandom.normal();
            value = std::floor(value + 0.5);
            view.pixels[3 * i + band] = static_cast<uint8_t>(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value);
        }
}

}  // namespace features
