// The compiled part of the package `features`, features._features: the parts registered in order.
#include <pybind11/pybind11.h>

#include "python/bindings.h"
#include "python/pythonErrors.h"

using namespace features;

PYBIND11_MODULE(_features, module) {
    module.doc() = "The compiled part of the package features; import features instead.";
    module.attr("__version__") = FEATURES_VERSION;
    registerErrorTranslators();
    bindImageArrays(module);
    bindFeatureArrays(module);
    bindDetection(module);
    bindFeatureFiles(module);
    bindMatching(module);
    bindEvaluation(module);
    bindPairEvaluation(module);
    bindMatchArchives(module);
    bindPose(module);
}
