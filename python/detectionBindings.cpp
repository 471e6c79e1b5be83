// detect: the engine's detectors on an array or a picture file.
#include <pybind11/numpy.h>

#include <string>

#include "engine/detection.h"
#include "engine/modes.h"
#include "python/bindings.h"
#include "python/featureArrays.h"
#include "python/imageArrays.h"
#include "python/pythonErrors.h"

namespace py = pybind11;

namespace {

FeatureType featureKind(const std::string& kind) {
    if (kind == "dummy") return FeatureType::dummy;
    if (kind == "harris") return FeatureType::harris;
    if (kind == "oriented_patches") return FeatureType::orientedPatches;
    throw py::value_error("unknown detector '" + kind + "' (dummy, harris, oriented_patches)");
}

// computeFeatures' list, without the Harris detector's diagnostic images.
void detectInto(const CFloat32Image& image, FeatureType type, FeatureList& features) {
    if (type == FeatureType::harris) {
        detectHarrisFeatures(image, features, false);
        numberFeatures(features);
    } else {
        computeFeatures(image, features, featureTypeNumber(type));
    }
}

FeatureArrays detect(const py::object& source, const std::string& kind) {
    const FeatureType type = featureKind(kind);
    CFloat32Image image;
    py::object keep;
    std::string what = "the image";
    if (py::isinstance<py::array>(source)) {
        image = imageFromArray(source.cast<py::array>(), keep);
    } else {
        const std::string path = pathArgument(source);
        what = path;
        image = readImageFile(path);
    }
    FeatureList features;
    withoutGil("computing features of " + what, [&] { detectInto(image, type, features); });
    return arraysFromList(features, "the feature list");
}

}  // namespace

void bindDetection(py::module_& module) {
    module.def("detect", &detect, py::arg("image"), py::arg("kind") = "harris",
               R"(Finds and describes the features of an image, as computeFeatures does.

image: an (h, w, 3) float32 array (red first, values 0 to 1, any strides) or a
       picture file's path (read as read_image reads it).
kind:  "dummy" (type 1), "harris" (type 2, 5 x 5 gray values) or
       "oriented_patches" (type 3, 64 normalised values).

Returns Features numbered 1 .. n; save_features writes computeFeatures' file to
the byte (the Harris detector's diagnostic images are not written). Releases the
GIL while detecting.)");
}
