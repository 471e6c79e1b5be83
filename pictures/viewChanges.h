// The picture changes makeSequence adds to the warped views: defocus, sensor noise and a change
// of exposure, each growing from nothing in view 1 to its full amount in view 6.
#pragma once

#include <cstdint>

#include "pictures/rgbImage.h"

namespace features {

struct ViewChanges {
    double blur = 0.0;        // Gaussian sigma of view 6, pixels
    double noise = 0.0;       // standard deviation of the noise added to view 6, gray values
    double brightness = 0.0;  // view 6's gain differs from 1 by this fraction
    bool any() const { return blur > 0.0 || noise > 0.0 || brightness > 0.0; }
};

// Applies the changes of view `step` + 1 (step 1 to 5, so a fifth of the full amounts per step) to
// the view: the blur, then the gain (views alternately brighter and darker, which first drawn
// from the seed), then the noise (drawn from the seed, view by view), rounded to the nearest gray
// value and clamped to 0 to 255. The same seed, step and changes give the same bytes everywhere.
void applyViewChanges(RgbImage& view, const ViewChanges& changes, uint32_t seed, int step);

}  // namespace features
