// The SVG picture plotRoc writes: ROC curves over the unit square with a legend.
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/matchRoc.h"

namespace features {

struct RocSeries {
    std::string name;  // shown in the legend
    std::vector<ROCPoint> curve;
    double area = 0.0;
};

// Rates must lie in 0..1. Returns the whole SVG document.
std::string drawRocPlot(const std::vector<RocSeries>& series);

}  // namespace features
