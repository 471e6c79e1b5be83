// The SVG figure of a pair list's evaluation: per source the share of pairs whose pose error is at
// most t, for t from 0 to 20 degrees, and the pose AUCs at 5, 10 and 20 degrees (the summaries'
// poseAuc) as a bar per source.
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/evaluationReport.h"

namespace features {

constexpr double kPosePlotDegrees = 20;

// Rows a row at a time, in the order evaluationCsv writes them; only the pose errors are kept.
class PosePlot {
public:
    void add(const EvaluationRow& row);
    bool empty() const { return sources_.empty(); }
    std::string svg() const;

private:
    struct SourceErrors {
        std::string name;
        std::vector<double> errors;  // every pair's pose error; a failure's is infinite
    };
    std::vector<SourceErrors> sources_;
};

}  // namespace features
