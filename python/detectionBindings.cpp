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
const BuiltInDetector& detectorNamed(const std::string& name) {
    // Gathered while searching, so that a name that matches nothing is refused with the full list
    // of known detectors.
    std::string names;
    for (const BuiltInDetector& detector : builtInDetectors()) {
        if (name == detector.name) return detector;
        names += (names.empty() ? "" : ", ") + std::string(detector.name);
    }
    throw py::value_error("unknown detector '" + name + "' (" + names + ")");
}

// Resolves the detector first, so an unknown name is refused before any picture is converted or
// read. The picture is then filled from the array or the file, and both ways meet again in the
// same detector call.
FeatureArrays detect(const py::object& source, const std::string& detectorName) {
    const BuiltInDetector& detector = detectorNamed(detectorName);
    DetectionPicture picture;
    // Declared outside the branch so that whatever imageFromArray stores in it lives until detect
    // returns, past the detector's run.
    py::object keep;
    std::string what = "image";
    if (py::isinstance<py::array>(source)) {
        picture.image = imageFromArray(source.cast<py::array>(), keep);
    } else {
        // Anything that is not a numpy array is taken for a path, nested lists of numbers
        // included.
        const std::string path = pathArgument(source);
        what = path;
        readPictureFile(path, picture);
    }
    FeatureList features;
    // The GIL is released inside, so the lambda must stay off Python objects: it works on picture
    // and features alone, and the numpy arrays are built after it.
    withoutGil("computing features of " + what, [&] {
        detector.detect(picture.rows(), features);
        numberFeatures(features);
    });
    return arraysFromList(features, "the feature list");
}

}  // namespace

void bindDetection(py::module_& module) {
    // The default detector is looked up by detectorNamed like a name the caller gives, so it must
    // stay among the built-in detectors.
    module.def("detect", named("detect", &detect), py::arg("image"), py::arg("detector") = "harris",
               R"(Finds and describes the features of an image, as computeFeatures does.

Parameters
    image: an array as numpy, OpenCV and scikit-image hold pictures, of any
        strides: (h, w, 3) colour, red first, or (h, w) gray; uint8 (converted
        as the picture readers convert, byte / 255, so the features are those
        of the file) or float32 (values 0 to 1). OpenCV's imread gives blue
        first: pass img[:, :, ::-1]. Or a picture file's path, read as
        read_image reads it.
    detector: one of evaluate's detectors: "dummy" (type 1), "harris" (type
        2), "oriented-patches" (type 3) or "oriented-corners" (type 3 with
        corners).

Returns
    Features numbered 1 .. n; save_features writes computeFeatures' file to
    the byte (the Harris detector's diagnostic images are not written).

Raises
    ValueError: an unknown detector, an array of another type or shape, an
        empty or too large image, a damaged picture file.
    OSError: the picture file cannot be opened.
    MemoryError: the image needs more memory than there is.

Releases the GIL while detecting.)");
}

}  // namespace features
