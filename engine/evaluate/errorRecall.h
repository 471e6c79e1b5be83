// Summaries of per-pair errors as the field reports them: the area under the recall curve up to a
// threshold, and the mean of the shares within whole-number thresholds.
#pragma once

#include <vector>

namespace features {

// Sort the errors, give the i-th (from 1) the recall i / N, prepend (0, 0), integrate recall over
// [0, threshold] by the trapezoid rule holding the last recall flat to the threshold, and divide
// by the threshold. Infinite errors (failures) and nan count in N and never add recall. 0 for no
// errors or a threshold that is not positive.
double errorRecallArea(std::vector<double> errors, double threshold);

// The mean over t = 1 … largest of the share of errors at most t.
double meanAccuracyUpTo(const std::vector<double>& errors, int largest);

}  // namespace features
