// A ROC curve's points, as evaluation makes them and ROC files hold them, and the area under it.
#pragma once

#include <vector>

namespace features {

// The thresholds of a ROC curve: 0 to 1.01 times the largest score in steps of a hundredth.
constexpr int kRocPointCount = 102;

struct ROCPoint {
    double trueRate = 0.0;
    double falseRate = 0.0;
};

// The trapezoid area under the curve, in the order of its points.
double areaUnderCurve(const std::vector<ROCPoint>& curve);

}  // namespace features
