// The recall-curve area and the mean accuracy, summed in one fixed order so that they give the
// same bytes wherever they run.
#include "engine/evaluate/errorRecall.h"

#include <algorithm>
#include <cmath>

namespace features {

double errorRecallArea(std::vector<double> errors, double threshold) {
    if (errors.empty() || !(threshold > 0)) return 0;
    // nan sorts as a failure: after every finite error.
    for (double& e : errors)
        if (std::isnan(e)) e = INFINITY;
    std::sort(errors.begin(), errors.end());
    const double count = static_cast<double>(errors.size());
    double area = 0, lastError = 0, lastRecall = 0;
    for (std::size_t i = 0; i < errors.size() && errors[i] < threshold; ++i) {
        const double recall = static_cast<double>(i + 1) / count;
        area += (errors[i] - lastError) * (lastRecall + recall) / 2;
        lastError = errors[i];
        lastRecall = recall;
    }
    area += (threshold - lastError) * lastRecall;
    return area / threshold;
}

double meanAccuracyUpTo(const std::vector<double>& errors, int largest) {
    if (errors.empty() || largest < 1) return 0;
    double sum = 0;
    for (int t = 1; t <= largest; ++t) {
        std::size_t within = 0;
        for (double e : errors) within += e <= t ? 1 : 0;
        sum += static_cast<double>(within) / static_cast<double>(errors.size());
    }
    return sum / largest;
}

}  // namespace features
