// The arguments and results the dataset evaluations share.
#include "python/evaluationArguments.h"

#include <pybind11/stl.h>

#include <cmath>

#include "engine/pixels/pictureResize.h"
#include "python/bindings.h"
#include "python/pythonErrors.h"
#include "support/threads.h"

namespace features {

namespace py = pybind11;

// The checks run in argument order, so with several bad values the first one decides the message,
// and a refused call returns no settings. The callers add what is missing here themselves: the
// seed, the corner convention, the resize rule and further thresholds.
MeasureSettings measureSettings(const std::string& matcher, double ratioThreshold, double radius, bool integerPositions,
                                long long ransacIterations, double ransacThreshold) {
    MeasureSettings settings;
    settings.integerPositions = integerPositions;
    settings.matchType = static_cast<int>(matcherNamed(matcher));
    // The evaluate command's limits and words.
    if (!(ratioThreshold >= 0)) throw py::value_error("bad ratio_threshold: a number of at least 0");
    // Written as a negated comparison so that NaN is refused too: NaN >= 0 is false. Infinity
    // passes here, unlike the RANSAC threshold below.
    if (!(radius >= 0)) throw py::value_error("bad radius: a number of pixels of at least 0");
    if (ransacIterations < 1 || ransacIterations > 1000000000)
        throw py::value_error("bad ransac_iterations: a whole number from 1 to 1000000000");
    if (!(ransacThreshold > 0) || !std::isfinite(ransacThreshold))
        throw py::value_error("bad ransac_threshold: a number of pixels above 0");
    settings.ratioThreshold = ratioThreshold;
    settings.radius = radius;
    // The range check above keeps this narrowing lossless: 1000000000 still fits a 32-bit int.
    settings.ransac.iterations = static_cast<int>(ransacIterations);
    settings.ransac.threshold = ransacThreshold;
    return settings;
}

int threadsArgument(const py::object& threads) {
    if (threads.is_none()) return threadCount();
    // Compared as Python integers, so that any size of number gets the same refusal; numpy's
    // integers count as integers (operator.index), floats do not.
    py::object count;
    // PyNumber_Index returns a new reference, which is stolen here, or null with a Python error
    // set. That error is cleared so that it does not linger beside the ValueError thrown below.
    if (PyIndex_Check(threads.ptr())) {
        count = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
        if (!count) PyErr_Clear();
    }
    // A float such as 4.0 leaves count null, so the null test has to come before the comparisons.
    if (!count || count < py::int_(1) || count > py::int_(kMaxThreads))
        throw py::value_error("bad threads: a whole number from 1 to " + std::to_string(kMaxThreads));
    return count.cast<int>();
}

void resizeArgument(const py::object& resize, MeasureSettings& settings) {
    // The type test comes before the cast, so a value that is not a string gets this message and
    // not a cast error. None leaves settings.resize as it was.
    if (!resize.is_none() &&
        (!py::isinstance<py::str>(resize) || !parseResizeRule(resize.cast<std::string>(), settings.resize)))
        throw py::value_error("bad resize: \"short:S\" or \"long:L\", a side of 1 to 100000 pixels, or None");
}

void addColumn(py::dict& into, const EvaluationColumn& column, const PairMeasures& m) {
    const double value = column.measure(m);
    // Every measure arrives as a double; counts are turned back so that Python shows 12 and not
    // 12.0.
    if (column.kind == ColumnKind::count) {
        into[column.name] = static_cast<long>(value);
    } else {
        into[column.name] = value;
    }
}

namespace {

py::dict rowDict(const DatasetEvaluation& evaluation, const DatasetRow& row) {
    const RowPlace place = rowPlace(evaluation, row);
    py::dict dict;
    for (const EvaluationColumn& column : evaluationColumnTable()) {
        switch (column.source) {
            case ColumnSource::features:
                dict[column.name] = place.source;
                break;
            case ColumnSource::sequence:
                dict[column.name] = systemText(place.sequence);
                break;
            case ColumnSource::view:
                dict[column.name] = place.view;
                break;
            case ColumnSource::sequenceIndex:
                dict[column.name] = place.sequenceIndex;
                break;
            case ColumnSource::measure:
                addColumn(dict, column, row.measures);
                break;
        }
    }
    // A pair list's row ends with the pose columns and returns here, so it never reaches the
    // threshold columns below.
    if (evaluation.pairList) {
        for (const EvaluationColumn& column : poseColumnTable()) addColumn(dict, column, row.measures);
        return dict;
    }
    // A threshold list's columns, as the CSV names them.
    for (std::size_t g = 0; evaluation.moreColumns && g < row.measures.moreErrors.size(); ++g) {
        const double error = row.measures.moreErrors[g];
        // Each threshold owns a block of kThresholdColumns names: the error first, then one
        // accuracy per pixel limit. Block g = 1 therefore starts at kThresholdColumns. An error
        // equal to a limit counts as within it.
        const std::size_t at = g * kThresholdColumns;
        dict[(*evaluation.moreColumns)[at].c_str()] = error;
        for (int t = 0; t < kHomographyThresholds; ++t)
            dict[(*evaluation.moreColumns)[at + 1 + static_cast<std::size_t>(t)].c_str()] =
                error <= kHomographyThresholdPixels[t] ? 1.0 : 0.0;
    }
    return dict;
}

}  // namespace

void refuseSkipped(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text;
    // The line break goes in front of each line but the first, so "a" and "b" become "a\nb" with
    // no break at either end.
    for (const std::string& line : problems) text += (text.empty() ? "" : "\n") + line;
    throw py::value_error(messageText(text));
}

py::object rowsOrFrame(const DatasetEvaluation& evaluation, bool asFrame) {
    py::list rows;
    for (const DatasetRow& row : evaluation.rows) rows.append(rowDict(evaluation, row));
    if (!asFrame) return std::move(rows);
    // Naming the columns fixes their order and keeps them in a frame that has no rows.
    std::vector<std::string> columns = evaluationColumns();
    if (evaluation.moreColumns)
        columns.insert(columns.end(), evaluation.moreColumns->begin(), evaluation.moreColumns->end());
    py::object pandas;
    try {
        pandas = py::module_::import("pandas");
    } catch (const py::error_already_set& error) {
        // Only a failed import is reworded; other errors raised while pandas loads pass through
        // unchanged.
        if (!error.matches(PyExc_ImportError)) throw;
        throw py::value_error("as_frame=True needs pandas (Debian: python3-pandas)");
    }
    return pandas.attr("DataFrame")(rows, py::arg("columns") = columns);
}

}  // namespace features
