// The SVG figure of a dataset evaluation: repeatability and matching score per view, and mean
// matching accuracy and homography accuracy per threshold, one line per feature source.
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/evaluationReport.h"

namespace features {

// The whole SVG document; rows in the order evaluationCsv writes them.
std::string drawEvaluationPlot(const std::vector<EvaluationRow>& rows);

}  // namespace features
