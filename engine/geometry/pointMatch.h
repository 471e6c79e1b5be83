// A correspondence between two images, the input of every estimator.
#pragma once

namespace features {

struct PointMatch {
    double firstX = 0.0, firstY = 0.0;    // in image 1
    double secondX = 0.0, secondY = 0.0;  // in image k
};

}  // namespace features
