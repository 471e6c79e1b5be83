// The SVG figure of a dataset evaluation: repeatability and matching score per view, mean
// matching accuracy and homography accuracy per threshold, one line per feature source, and the
// corner error's recall areas at 1, 3, 5 and 10 pixels (the summaries' homography_auc), a bar per
// source. A pair list's rows give the figure of its poses instead (posePlot.h).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/evaluate/evaluationReport.h"
#include "pictures/posePlot.h"

namespace features {

// The homography accuracy panel's thresholds: 1, 2, ..., 10 pixels.
constexpr int kPlotHomographyThresholds = 10;

// The whole SVG document; rows in the order evaluationCsv writes them.
std::string drawEvaluationPlot(const std::vector<EvaluationRow>& rows);

// The same a row at a time, for a merge that does not hold its rows: only the sums per source and
// view are kept, and each pair's corner error for the areas.
class EvaluationPlot {
public:
    void add(const EvaluationRow& row);
    std::string svg() const;

private:
    struct SourceCurves {
        std::string name;
        std::map<int, std::pair<double, long>> repeatability, matchingScore;  // view -> sum, count
        double mma[kMmaThresholds] = {};
        long homographyWithin[kPlotHomographyThresholds] = {};  // pairs whose corner error is at most t + 1
        std::vector<double> cornerErrors;                       // every pair's, for the recall areas
        long pairs = 0;
    };
    std::vector<SourceCurves> sources;
    int firstView = 2, lastView = 2;
    bool anyView = false;
    PosePlot poses;
};

}  // namespace features
