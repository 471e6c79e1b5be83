// match and save_matches: the engine's matching on Features, and the match file.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "engine/features/matchFile.h"
#include "engine/match/matching.h"
#include "python/bindings.h"
#include "python/featureArrays.h"
#include "python/pythonErrors.h"
#include "support/outputFile.h"

namespace features {

namespace py = pybind11;

namespace {

using MatchArrays = std::tuple<py::array_t<std::int32_t>, py::array_t<std::int32_t>, py::array_t<double>>;

MatchType matchKind(const std::string& kind) {
    if (kind == "nearest") return MatchType::nearestNeighbour;
    if (kind == "ratio") return MatchType::ratio;
    throw py::value_error("unknown match kind '" + kind + "' (nearest, ratio)");
}

MatchArrays arraysFromMatches(const FeatureMatchList& matches) {
    const py::ssize_t count = static_cast<py::ssize_t>(matches.size());
    py::array_t<std::int32_t> ids1(count), ids2(count);
    py::array_t<double> scores(count);
    std::int32_t* first = ids1.mutable_data();
    std::int32_t* second = ids2.mutable_data();
    double* score = scores.mutable_data();
    for (const FeatureMatch& match : matches) {
        *first++ = match.id1;
        *second++ = match.id2;
        *score++ = match.score;
    }
    return {ids1, ids2, scores};
}

MatchArrays match(const FeatureArrays& first, const FeatureArrays& second, const std::string& kind) {
    const MatchType type = matchKind(kind);
    FeatureMatchList matches;
    withoutGil("matching", [&] {
        double totalScore = 0.0;
        matchFeatures(listFromArrays(first), listFromArrays(second), matches, totalScore, type);
    });
    return arraysFromMatches(matches);
}

void saveMatches(const py::object& pathObject, const MatchArrays& matches, double threshold) {
    const std::string path = pathArgument(pathObject);
    using IntArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
    using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
    const IntArray ids1 = IntArray::ensure(std::get<0>(matches));
    const IntArray ids2 = IntArray::ensure(std::get<1>(matches));
    const DoubleArray scores = DoubleArray::ensure(std::get<2>(matches));
    if (!ids1 || !ids2 || !scores || ids1.ndim() != 1 || ids2.ndim() != 1 || scores.ndim() != 1 ||
        ids1.size() != ids2.size() || ids1.size() != scores.size())
        throw py::value_error("matches must be three arrays of one length: ids1, ids2, scores");
    FeatureMatchList list(static_cast<std::size_t>(ids1.size()));
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = {ids1.data()[i], ids2.data()[i], scores.data()[i]};
    OutputFile file(path);
    bool opened = false, saved = false;
    withoutGil("writing " + path, [&] {
        opened = file.open();
        saved = opened && file.write(matchFileText(list, threshold)) && file.commit();
    });
    if (!saved)
        throw FileError(std::string(opened ? "couldn't write" : "couldn't create") + " match file " + path + ": " +
                        file.reason());
}

}  // namespace

void bindMatching(py::module_& module) {
    module.def("match", &match, py::arg("features1"), py::arg("features2"), py::arg("kind") = "nearest",
               R"(Pairs every feature of features1 with the nearest descriptor of features2, as
matchFeatures does.

kind: "nearest" (match type 1, score = Euclidean distance) or "ratio" (match
      type 2, score = nearest / second-nearest distance); lower is better.

Returns (ids1, ids2, scores): int32, int32 and float64 arrays with one entry per
feature of features1, in its order; ids2 is 0 where nothing was chosen.
matchFeatures' file holds the entries with scores strictly below its threshold
(see save_matches). Releases the GIL while matching.)");
    module.def("save_matches", &saveMatches, py::arg("path"), py::arg("matches"), py::arg("threshold"),
               R"(Writes the match file of match's result as matchFeatures does: the matches
scoring strictly below threshold, in order, whole or not at all. Raises OSError
when it cannot be written.)");
}

}  // namespace features
