// The arguments and results evaluate_dataset and evaluate_pairs share: the measure settings, the
// thread count and resize rule as the evaluate command checks them, rows as dicts or a DataFrame,
// and the lines of what was skipped.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "engine/evaluate/datasetEvaluation.h"
#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/evaluationColumns.h"

namespace features {

// ValueError with the evaluate command's limits for a bad number.
MeasureSettings measureSettings(const std::string& matcher, double ratioThreshold, double radius, bool integerPositions,
                                long long ransacIterations, double ransacThreshold);
// None: FEATURES_THREADS or the processor count; else a Python or numpy integer from 1 to kMaxThreads.
int threadsArgument(const pybind11::object& threads);
// None keeps the pictures' own pixels; else "short:S" or "long:L".
void resizeArgument(const pybind11::object& resize, MeasureSettings& settings);

// A measure's column at full precision, counts as whole numbers.
void addColumn(pybind11::dict& into, const EvaluationColumn& column, const PairMeasures& m);

// ValueError with the command's "skipped ..." lines, one a line, when there are any.
void refuseSkipped(const std::vector<std::string>& problems);

// The evaluation's rows as dicts under the names of the CSV's columns, placed as rowPlace says,
// the columns after the table's (a threshold list's or a pair list's) included, measures at full
// precision; or with asFrame a pandas DataFrame of them. ValueError without pandas.
pybind11::object rowsOrFrame(const DatasetEvaluation& evaluation, bool asFrame);

}  // namespace features
