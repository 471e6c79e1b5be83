// load_features, load_sift_keys and save_features: the feature and SIFT key files.
#include <string>

#include "engine/features/feature.h"
#include "python/bindings.h"
#include "python/featureArrays.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

// The path is turned into a string first and the arrays are made last, both outside the withoutGil
// call, because they handle Python objects; the lambda between them touches only C++ data.
FeatureArrays loadFeatures(const py::object& pathObject, FeatureFileKind kind) {
    const std::string path = pathArgument(pathObject);
    FeatureList list;
    bool loaded = false;
    withoutGil("loading " + path, [&] { loaded = loadFeatureFile(list, path, kind); });
    if (!loaded) {
        const std::string message = "couldn't load feature file " + path;
        // The file is tried again only after a failure, to tell the two causes apart: one that
        // does not open is a FileError, one that opens but could not be read is malformed and
        // gives a ValueError.
        if (!fileOpens(path)) throw FileError(message);
        throw py::value_error(message);
    }
    // The path serves as the name in the message if the descriptors differ in length, so the error
    // points at the file.
    return arraysFromList(list, path);
}

void saveFeatures(const py::object& pathObject, const FeatureArrays& arrays) {
    const std::string path = pathArgument(pathObject);
    std::string problem;
    bool saved = false;
    // listFromArrays runs before saveFeatureFile is entered, so a position that no longer fits
    // throws "features.xy holds..." before any writing starts. It reads only array memory, which
    // the caller's reference to arrays keeps alive.
    withoutGil("writing " + path, [&] { saved = saveFeatureFile(listFromArrays(arrays, "features"), path, problem); });
    if (!saved) throw FileError(problem);
}

// These two fix the kind of file, so that each Python function takes a path and nothing else.
FeatureArrays loadFeatureArrays(const py::object& path) { return loadFeatures(path, FeatureFileKind::features); }
FeatureArrays loadSiftKeyArrays(const py::object& path) { return loadFeatures(path, FeatureFileKind::siftKeys); }

}  // namespace

void bindFeatureFiles(py::module_& module) {
    module.def("load_features", named("load_features", &loadFeatureArrays), py::arg("path"),
               R"(Reads a feature file, as computeFeatures writes it.

Parameters
    path: str or os.PathLike.

Returns
    Features with the file's types, ids, positions, orientations and
    descriptors.

Raises
    OSError: the file cannot be opened.
    ValueError: it is malformed, or its descriptors differ in length (arrays
        need one length).)");
    module.def("load_sift_keys", named("load_sift_keys", &loadSiftKeyArrays), py::arg("path"),
               R"(Reads a SIFT key file.

Parameters
    path: str or os.PathLike.

Returns
    Features of type 9 at x = column, y = row (rounded half up, as the
    commands read them), numbered from 1, with 128 values each.

Raises
    OSError: the file cannot be opened.
    ValueError: it is malformed.)");
    module.def("save_features", named("save_features", &saveFeatures), py::arg("path"), py::arg("features"),
               R"(Writes a feature file as computeFeatures writes it, whole or not at all.

Parameters
    path: str or os.PathLike, first as in np.save.
    features: Features; positions are written rounded half away from zero.

Raises
    OSError: the file cannot be written (with the system's reason).)");
}

}  // namespace features
