// The area under a ROC curve.
#include "engine/features/rocCurve.h"

#include <cstddef>

namespace features {

double areaUnderCurve(const std::vector<ROCPoint>& curve) {
    double area = 0.0;
    for (std::size_t i = 1; i < curve.size(); ++i) {
        double df = curve[i].falseRate - curve[i - 1].falseRate;
        double dt = curve[i].trueRate - curve[i - 1].trueRate;
        // Rectangle plus triangle: going from false rate 0, true rate 0.5 to 0.2 and 1 adds 0.1 +
        // 0.05.
        area += df * curve[i - 1].trueRate + df * dt / 2;
    }
    return area;
}

}  // namespace features
