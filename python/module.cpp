// The Python module `features`: its docstring, and the parts registered in order.
#include <pybind11/pybind11.h>

#include "python/bindings.h"
#include "python/pythonErrors.h"

using namespace features;

PYBIND11_MODULE(features, module) {
    module.doc() = R"(Point features of photographs: detection, matching and evaluation with the same
results, to the last bit, as the features program's commands.

    import features
    f1, f2 = features.detect("img1.ppm", "harris"), features.detect("img2.ppm", "harris")
    ids1, ids2, scores = features.match(f1, f2, "ratio")

Errors raise ValueError, OSError or MemoryError with the commands' messages;
nothing is printed.)";
    registerErrorTranslators();
    bindImageArrays(module);
    bindFeatureArrays(module);
    bindDetection(module);
    bindFeatureFiles(module);
    bindMatching(module);
    bindEvaluation(module);
}
