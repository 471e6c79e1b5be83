// The parts of the module, each adding its functions to it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "engine/features/modes.h"

namespace features {

void bindImageArrays(pybind11::module_& module);
void bindFeatureArrays(pybind11::module_& module);
void bindDetection(pybind11::module_& module);
void bindFeatureFiles(pybind11::module_& module);
void bindMatching(pybind11::module_& module);
void bindEvaluation(pybind11::module_& module);
void bindPairEvaluation(pybind11::module_& module);
void bindMatchArchives(pybind11::module_& module);
void bindPose(pybind11::module_& module);

// The matcher argument of match and the evaluations: "nearest" or "ratio"; ValueError otherwise.
MatchType matcherNamed(const std::string& matcher);

}  // namespace features
