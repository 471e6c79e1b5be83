// The ROC and AUC result files. Both writers raise CError when the file cannot be opened or
// written completely.
#pragma once

#include <vector>

#include "engine/evaluation.h"

// Header line, then "threshold<TAB>false rate<TAB>true rate" per point, in curve order.
void saveRoc(const char* path, const std::vector<double>& thresholds,
             const std::vector<ROCPoint>& curve);
// One line: the area under the curve.
void saveAUC(const char* path, const std::vector<ROCPoint>& curve);
