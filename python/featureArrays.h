// A feature list as parallel numpy arrays, and the conversions to and from the engine's list.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "engine/features/feature.h"

namespace features {

// Row i of every array describes feature i. Arrays handed in are kept as they are when their
// type and layout already fit (no copy).
struct FeatureArrays {
    pybind11::array_t<double> xy;           // n x 2: column, row (rounded where the engine uses them)
    pybind11::array_t<double> orientation;  // n, radians
    pybind11::array_t<double> descriptors;  // n x L
    pybind11::array_t<std::int32_t> types;  // n, the feature type numbers of the files
    pybind11::array_t<std::int32_t> ids;    // n, numbers from 1 that matches refer to

    std::size_t size() const { return static_cast<std::size_t>(xy.shape(0)); }
};

// Checks shapes and value ranges; raises ValueError naming the argument at fault. types is an int
// or an array of n ints; orientations and ids may be None (zeros; 1 .. n). MemoryError when the
// arrays cannot be made.
FeatureArrays makeFeatureArrays(const pybind11::object& xy, const pybind11::object& descriptors,
                                const pybind11::object& orientations, const pybind11::object& types,
                                const pybind11::object& ids);

// Needs the GIL. Raises ValueError when the descriptors differ in length (what says whose).
FeatureArrays arraysFromList(const FeatureList& list, const std::string& what);
// Positions rounded half away from zero (roundToInt), as feature files hold them. The arrays may
// share memory with the caller's, so their positions are checked again: ValueError under `what`
// ("features1") for one that no longer fits. Touches only the arrays' memory, so it may run without
// the GIL while they are held.
FeatureList listFromArrays(const FeatureArrays& arrays, const std::string& what);

// ValueError unless both have features of one descriptor length; an empty list matches any.
void requireOneLength(const FeatureArrays& first, const FeatureArrays& second);

// The value as C-ordered float64 in `array`, or false, with `array` untouched, when it is no array
// of real numbers: complex numbers would lose their imaginary part, with numpy's warning on
// standard error. `array` is null when numpy cannot convert the value.
using RealArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
bool realNumbers(const pybind11::object& value, RealArray& array);

void bindFeatureArrays(pybind11::module_& module);

}  // namespace features
