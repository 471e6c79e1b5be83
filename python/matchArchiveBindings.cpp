// read_matches: a matcher's keypoints and matches for one image pair, from its numpy archive.
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/features/npzMatches.h"
#include "python/bindings.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

// The vector holds x and y in turn, so six values become a 3 x 2 array. The copy can be flat
// because a new array is C-ordered, with the two values of a row side by side.
py::array_t<double> positions(const std::vector<double>& xy) {
    py::array_t<double> array({static_cast<py::ssize_t>(xy.size() / 2), py::ssize_t(2)});
    std::copy(xy.begin(), xy.end(), array.mutable_data());
    return array;
}

// Reading fills plain C++ vectors inside withoutGil; the numpy arrays are made only afterwards,
// since creating them needs the GIL. Each is a copy, so nothing returned refers to read, which
// ends with this call.
py::dict readMatches(const py::object& pathObject) {
    const std::string path = pathArgument(pathObject);
    GivenMatches read;
    std::string problem;
    bool loaded = false;
    withoutGil("reading " + path, [&] { loaded = readNpzMatches(path, read, problem); });
    if (!loaded) {
        // problem holds the reader's reason in both cases; opening the file again only decides
        // whether it goes out as a FileError or as a ValueError.
        if (!fileOpens(path)) throw FileError(problem);
        throw py::value_error(problem);
    }
    py::array_t<std::int64_t> matches(static_cast<py::ssize_t>(read.matches.size()));
    // The indices are copied as the reader gives them, with -1 for no match; nothing is shifted
    // here, unlike in match, where the engine's ids start at 1.
    std::copy(read.matches.begin(), read.matches.end(), matches.mutable_data());
    py::object confidence = py::none();
    // The record holds no confidence as none given: with no keypoints, None either way.
    if (!read.confidence.empty()) {
        py::array_t<double> values(static_cast<py::ssize_t>(read.confidence.size()));
        std::copy(read.confidence.begin(), read.confidence.end(), values.mutable_data());
        confidence = values;
    }
    // All four keys are set on every call, so callers can look up "confidence" without testing for
    // it and need only compare the value with None.
    py::dict result;
    result["keypoints0"] = positions(read.keypoints0);
    result["keypoints1"] = positions(read.keypoints1);
    result["matches"] = matches;
    result["confidence"] = confidence;
    return result;
}

}  // namespace

void bindMatchArchives(py::module_& module) {
    module.def("read_matches", named("read_matches", &readMatches), py::arg("path"),
               R"(Reads a matcher's keypoints and matches for one image pair from a numpy archive.

Parameters
    path: str or os.PathLike; an .npz archive of np.savez or np.savez_compressed
        holding keypoints0 (N x 2), keypoints1 (M x 2), matches (N integers,
        an index into keypoints1 or -1) and optionally match_confidence (N), or
        mkpts0 and mkpts1 (K x 2, row i matched to row i) and optionally mconf (K).

Returns
    dict: "keypoints0" (N x 2 float64, x and y in pixels), "keypoints1"
    (M x 2 float64), "matches" (N int64, -1 for no match) and "confidence"
    (N float64, or None when the archive has none).

Raises
    OSError: the file cannot be opened.
    ValueError: it is no such archive, or its arrays are of other types or
        shapes, disagree in length, hold values that are not finite, an index
        that is neither -1 nor one of keypoints1, or one of keypoints1 matched
        twice.)");
}

}  // namespace features
