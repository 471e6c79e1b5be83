// load_features, load_sift_keys and save_features: the feature and SIFT key files.
#include <string>

#include "engine/features/feature.h"
#include "python/bindings.h"
#include "python/featureArrays.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

FeatureArrays loadFeatures(const py::object& pathObject, FeatureFileKind kind) {
    const std::string path = pathArgument(pathObject);
    FeatureList list;
    bool loaded = false;
    withoutGil("loading " + path, [&] { loaded = loadFeatureFile(list, path, kind); });
    if (!loaded) {
        const std::string message = "couldn't load feature file " + path;
        if (!fileOpens(path)) throw FileError(message);
        throw py::value_error(message);
    }
    return arraysFromList(list, path);
}

void saveFeatures(const FeatureArrays& arrays, const py::object& pathObject) {
    const std::string path = pathArgument(pathObject);
    std::string reason;
    bool saved = false;
    withoutGil("writing " + path, [&] { saved = saveFeatureFile(listFromArrays(arrays), path, &reason); });
    if (!saved) throw FileError("couldn't write feature file " + path + ": " + reason);
}

}  // namespace

void bindFeatureFiles(py::module_& module) {
    module.def(
        "load_features", [](const py::object& path) { return loadFeatures(path, FeatureFileKind::features); },
        py::arg("path"),
        R"(Reads a feature file (as computeFeatures writes it). Raises OSError when it cannot
be opened, ValueError when it is malformed or its descriptors differ in length.)");
    module.def(
        "load_sift_keys", [](const py::object& path) { return loadFeatures(path, FeatureFileKind::siftKeys); },
        py::arg("path"),
        R"(Reads a SIFT key file: features of type 9 at x = column, y = row (rounded half
up), numbered from 1, with 128 values each. Raises OSError or ValueError as
load_features does.)");
    module.def("save_features", &saveFeatures, py::arg("features"), py::arg("path"),
               R"(Writes a feature file, whole or not at all (as computeFeatures writes it).
Raises OSError, with the system's reason, when it cannot be written.)");
}

}  // namespace features
