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

using IndexArray = py::array_t<std::int64_t>;
using MatchArrays = std::tuple<IndexArray, IndexArray, py::array_t<double>>;

// The engine's list with ids 1 .. n in place of the features' own, so that a match names positions.
FeatureList numberedList(const FeatureArrays& arrays, const std::string& what) {
    // listFromArrays makes a new list, so renumbering it leaves the ids in the caller's Features
    // as they were. The position check inside it names the argument through what.
    FeatureList list = listFromArrays(arrays, what);
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<int>(i + 1);
    return list;
}

// The matcher's name and the descriptor lengths are checked first, so a bad argument fails before
// any list is built. The two lists are copies made inside withoutGil, and the result arrays are
// made after it, when Python objects may be created again.
MatchArrays match(const FeatureArrays& first, const FeatureArrays& second, const std::string& matcher) {
    const MatchType type = matcherNamed(matcher);
    requireOneLength(first, second);
    FeatureMatchList matches;
    withoutGil("matching", [&] {
        double totalScore = 0.0;
        const FeatureList firstList = numberedList(first, "features1");
        matchFeatures(firstList, numberedList(second, "features2"), matches, totalScore, type);
    });
    const py::ssize_t count = static_cast<py::ssize_t>(matches.size());
    IndexArray index1(count), index2(count);
    py::array_t<double> scores(count);
    for (py::ssize_t i = 0; i < count; ++i) {
        const FeatureMatch& found = matches[static_cast<std::size_t>(i)];
        // numberedList gave position i the id i + 1, so subtracting 1 gives the position back: id
        // 5 is row 4.
        index1.mutable_data()[i] = found.id1 - 1;
        index2.mutable_data()[i] = found.id2 - 1;  // 0, no match, becomes -1
        scores.mutable_data()[i] = found.score;
    }
    return {index1, index2, scores};
}

// The file's id of the feature at index of features (None: index + 1); 0 for -1, no match.
int fileId(std::int64_t index, const py::object& features, const char* name) {
    // -1 is dealt with before the range tests, which would refuse it as negative. saveMatches
    // rejects -1 for features1 beforehand, so only the second index can become 0 this way.
    if (index == -1) return 0;
    if (features.is_none()) {
        // The upper bound keeps index + 1 within int: 2147483646 is the last index accepted and
        // gives the id 2147483647.
        if (index < 0 || index >= 0x7fffffff) throw py::value_error(std::string("matches hold a bad index for ") + name);
        return static_cast<int>(index + 1);
    }
    const FeatureArrays& arrays = features.cast<const FeatureArrays&>();
    // The sign is tested before the cast to size_t, so that a negative index such as -2 is refused
    // as such and not compared as a huge unsigned number.
    if (index < 0 || static_cast<std::size_t>(index) >= arrays.size())
        throw py::value_error(std::string("matches hold an index beyond ") + name);
    // The features' own id goes into the file, not the position: with ids 10, 20, 30, index 1 is
    // written as 20.
    return arrays.ids.data()[index];
}

void saveMatches(const py::object& pathObject, const py::tuple& matches, double threshold,
                 const py::object& features1, const py::object& features2) {
    const std::string path = pathArgument(pathObject);
    using IntArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
    using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
    if (matches.size() != 3) throw py::value_error("matches must be match's three arrays: index1, index2, scores");
    const IntArray index1 = IntArray::ensure(matches[0]);
    const IntArray index2 = IntArray::ensure(matches[1]);
    const DoubleArray scores = DoubleArray::ensure(matches[2]);
    // ensure gives null for what numpy cannot convert, and the null tests stand first so that ndim
    // and size are asked only of real arrays. Equal lengths are needed because the loop below
    // reads all three arrays by one index.
    if (!index1 || !index2 || !scores || index1.ndim() != 1 || index2.ndim() != 1 || scores.ndim() != 1 ||
        index1.size() != index2.size() || index1.size() != scores.size())
        throw py::value_error("matches must be three arrays of one length: index1, index2, scores");
    FeatureMatchList list(static_cast<std::size_t>(index1.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first index must name a feature: fileId would turn -1 into 0, which means no match
        // and makes sense only on the second side.
        if (index1.data()[i] == -1) throw py::value_error("matches hold a bad index for features1");
        // The ids are looked up here, before withoutGil, because fileId works on Python objects;
        // the writing below then needs only the finished C++ list.
        list[i] = {fileId(index1.data()[i], features1, "features1"), fileId(index2.data()[i], features2, "features2"),
                   scores.data()[i]};
    }
    OutputFile file(path);
    bool opened = false, saved = false;
    withoutGil("writing " + path, [&] {
        opened = file.open();
        // Each step runs only if the one before succeeded, so commit is never reached after a
        // failed write. opened is kept apart from saved to choose between "couldn't create" and
        // "couldn't write" in the message.
        saved = opened && file.write(matchFileText(list, threshold)) && file.commit();
    });
    if (!saved)
        throw FileError(std::string(opened ? "couldn't write" : "couldn't create") + " match file " + path + ": " +
                        file.reason());
}

}  // namespace

// The comparison is exact, so "Ratio" is refused like any unknown name, and the message lists the
// names that are taken.
MatchType matcherNamed(const std::string& matcher) {
    if (matcher == "nearest") return MatchType::nearestNeighbour;
    if (matcher == "ratio") return MatchType::ratio;
    throw py::value_error("unknown matcher '" + matcher + "' (nearest, ratio)");
}

void bindMatching(py::module_& module) {
    module.def("match", named("match", &match), py::arg("features1"), py::arg("features2"),
               py::arg("matcher") = "nearest",
               R"(Pairs every feature of features1 with the nearest descriptor of features2, as
matchFeatures does.

Parameters
    features1, features2: Features.
    matcher: "nearest" (match type 1, score = Euclidean distance) or "ratio"
        (match type 2, score = nearest / second-nearest distance); lower is
        better. "nearest" by default, as matchFeatures without a match type;
        evaluate_pair and evaluate_dataset take "ratio", as evaluate does.

Returns
    (index1, index2, scores): int64, int64 and float64 arrays with one entry
    per feature of features1, in its order. index1 and index2 are 0-based
    positions in the two Features (features2.xy[index2] is the partner); index2
    is -1 where a feature has no match. matchFeatures' file holds the entries
    with scores strictly below its threshold (see save_matches).

Raises
    ValueError: an unknown matcher, or descriptors of different lengths in
        the two Features (unless one is empty).
    MemoryError: the matching needs more memory than there is.

Releases the GIL while matching.)");
    module.def("save_matches", named("save_matches", &saveMatches), py::arg("path"), py::arg("matches"),
               py::arg("threshold"), py::arg("features1") = py::none(), py::arg("features2") = py::none(),
               R"(Writes match's result as matchFeatures writes its match file, whole or not at all.

Parameters
    path: str or os.PathLike, first as in np.save.
    matches: (index1, index2, scores) as match returns them.
    threshold: the matches scoring strictly below it are written, in order.
    features1, features2: the Features matched; the file holds their ids. Left
        out, the ids are index + 1, the ids detect, load_sift_keys and feature
        files numbered from 1 give. No match is written as id 0.

Raises
    ValueError: arrays of different lengths, or an index beyond its Features.
    OSError: the file cannot be written (with the system's reason).)");
}

}  // namespace features
