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

MeasureSettings measureSettings(const std::string& matcher, double ratioThreshold, double radius, bool integerPositions,
                                long long ransacIterations, double ransacThreshold) {
    MeasureSettings settings;
    settings.integerPositions = integerPositions;
    settings.matchType = static_cast<int>(matcherNamed(matcher));
    // The evaluate command's limits and words.
    if (!(ratioThreshold >= 0)) throw py::value_error("bad ratio_threshold: a number of at least 0");
    if (!(radius >= 0)) throw py::value_error("bad radius: a number of pixels of at least 0");
    if (ransacIterations < 1 || ransacIterations > 1000000000)
        throw py::value_error("bad ransac_iterations: a whole number from 1 to 1000000000");
    if (!(ransacThreshold > 0) || !std::isfinite(ransacThreshold))
        throw py::value_error("bad ransac_threshold: a number of pixels above 0");
    settings.ratioThreshold = ratioThreshold;
    settings.radius = radius;
    settings.ransac.iterations = static_cast<int>(ransacIterations);
    settings.ransac.threshold = ransacThreshold;
    return settings;
}

int threadsArgument(const py::object& threads) {
    if (threads.is_none()) return threadCount();
    // Compared as Python integers, so that any size of number gets the same refusal; numpy's
    // integers count as integers (operator.index), floats do not.
    py::object count;
    if (PyIndex_Check(threads.ptr())) {
        count = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
        if (!count) PyErr_Clear();
    }
    if (!count || count < py::int_(1) || count > py::int_(kMaxThreads))
        throw py::value_error("bad threads: a whole number from 1 to " + std::to_string(kMaxThreads));
    return count.cast<int>();
}

void resizeArgument(const py::object& resize, MeasureSettings& settings) {
    if (!resize.is_none() &&
        (!py::isinstance<py::str>(resize) || !parseResizeRule(resize.cast<std::string>(), settings.resize)))
        throw py::value_error("bad resize: \"short:S\" or \"long:L\", a side of 1 to 100000 pixels, or None");
}

void addColumn(py::dict& into, const EvaluationColumn& column, const PairMeasures& m) {
    const double value = column.measure(m);
    if (column.kind == ColumnKind::count) {
        into[column.name] = static_cast<long>(value);
    } else {
        into[column.name] = value;
    }
}

void refuseSkipped(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text;
    for (const std::string& line : problems) text += (text.empty() ? "" : "\n") + line;
    throw py::value_error(messageText(text));
}

py::object rowsOrFrame(py::list rows, bool asFrame, const std::vector<std::string>& columns) {
    if (!asFrame) return std::move(rows);
    py::object pandas;
    try {
        pandas = py::module_::import("pandas");
    } catch (const py::error_already_set& error) {
        if (!error.matches(PyExc_ImportError)) throw;
        throw py::value_error("as_frame=True needs pandas (Debian: python3-pandas)");
    }
    return pandas.attr("DataFrame")(rows, py::arg("columns") = columns);
}

}  // namespace features
