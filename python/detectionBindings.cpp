// detect: the engine's detectors on an array or a picture file.
#include <pybind11/numpy.h>

#include <string>

#include "engine/detect/detection.h"
#include "engine/evaluate/featureSources.h"
#include "python/bindings.h"
#include "python/featureArrays.h"
#include "python/imageArrays.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

// The detectors evaluate knows, under the same names; a new one joins there.
const BuiltInDetector& detectorNamed(const std::string& kind) {
    std::string names;
    for (const BuiltInDetector& detector : builtInDetectors()) {
        if (kind == detector.name) return detector;
        names += (names.empty() ? "" : ", ") + std::string(detector.name);
    }
    throw py::value_error("unknown detector '" + kind + "' (" + names + ")");
}

FeatureArrays detect(const py::object& source, const std::string& kind) {
    const BuiltInDetector& detector = detectorNamed(kind);
    DetectionPicture picture;
    py::object keep;
    std::string what = "the image";
    if (py::isinstance<py::array>(source)) {
        picture.image = imageFromArray(source.cast<py::array>(), keep);
    } else {
        const std::string path = pathArgument(source);
        what = path;
        readPictureFile(path, picture);
    }
    FeatureList features;
    withoutGil("computing features of " + what, [&] {
        detector.detect(picture.rows(), features);
        numberFeatures(features);
    });
    return arraysFromList(features, "the feature list");
}

}  // namespace

void bindDetection(py::module_& module) {
    module.def("detect", &detect, py::arg("image"), py::arg("kind") = "harris",
               R"(Finds and describes the features of an image, as computeFeatures does.

image: an (h, w, 3) float32 array (red first, values 0 to 1, any strides) or a
       picture file's path (read as read_image reads it).
kind:  a detector of evaluate: "dummy" (type 1), "harris" (type 2),
       "oriented-patches" (type 3) or "oriented-corners" (type 3 with corners).

Returns Features numbered 1 .. n; save_features writes computeFeatures' file to
the byte (the Harris detector's diagnostic images are not written). Releases the
GIL while detecting.)");
}

}  // namespace features
