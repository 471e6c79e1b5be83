// The Features class: feature lists as numpy arrays, checked once when made.
#include "python/featureArrays.h"

#include <cstdint>
#include <limits>

#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

using IntArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A value that is already an array passes through as it is, so nothing is copied here; lists and
// scalars go through numpy.asarray. What numpy raises on the way becomes a ValueError naming the
// argument, except MemoryError.
py::array asArray(const py::object& value, const char* name) {
    if (py::isinstance<py::array>(value)) return value;
    try {
        return py::module_::import("numpy").attr("asarray")(value);
    } catch (const py::error_already_set& error) {
        // MemoryError has to get through unchanged, since madeInMemory recognises it further out;
        // as a ValueError it would blame the argument for a lack of memory.
        if (error.matches(PyExc_MemoryError)) throw;
        throw py::value_error(std::string(name) + " must be an array");
    }
}

// A negative columns asks for a one-dimensional array: rows 5 and columns -1 demand (5,), while
// columns 2 demands (5, 2). The message spells the shape the same way.
void requireShape(const py::array& array, const char* name, py::ssize_t rows, py::ssize_t columns) {
    // ndim is tested before shape because shape(i) throws an index error for a dimension the array
    // lacks; a 0-d array thus gets the ValueError below.
    const bool ok = columns < 0 ? array.ndim() == 1 && array.shape(0) == rows
                                : array.ndim() == 2 && array.shape(0) == rows && array.shape(1) == columns;
    if (!ok) {
        throw py::value_error(std::string(name) + " must have shape (" + std::to_string(rows) +
                              (columns < 0 ? ",)" : ", " + std::to_string(columns) + ")"));
    }
}

// Integers that fit 32 bits, as int32; floats are refused rather than silently truncated. The
// conversion raises numpy's MemoryError when there is no room for it.
IntArray intArray(const py::object& value, const char* name) {
    py::array array = asArray(value, name);
    const char kind = array.dtype().kind();
    // kind is numpy's letter for the class of type, whatever its width: i is signed and u
    // unsigned, so booleans (b) are refused along with floats.
    if (kind != 'i' && kind != 'u') throw py::value_error(std::string(name) + " must hold integers");
    // numpy's min and max raise on an empty array, so an empty integer array skips the range test
    // and passes.
    if (array.size() > 0) {
        // The range is tested before the conversion, which would wrap silently: 4294967296 would
        // become 0. Comparing as double is enough, since both 32-bit limits are exact in double
        // and the rounding of large 64-bit values cannot bring them back into range.
        const double least = array.attr("min")().cast<double>();
        const double most = array.attr("max")().cast<double>();
        if (least < std::numeric_limits<std::int32_t>::min() || most > std::numeric_limits<std::int32_t>::max())
            throw py::value_error(std::string(name) + " holds values beyond 32-bit integers");
    }
    // An array that is already C-ordered int32 is kept; another is converted, and a failed
    // conversion throws the Python error that numpy set.
    return IntArray(array);
}

// Integers are accepted and widened, while complex, boolean, string and object arrays are refused
// by kind before forcecast could convert them. The result is C-ordered, which lets positionsFit
// and listFromArrays read data() as one flat run.
DoubleArray doubleArray(const py::object& value, const char* name) {
    py::array array = asArray(value, name);
    const char kind = array.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u') throw py::value_error(std::string(name) + " must hold real numbers");
    return DoubleArray(array);
}

// The engine holds whole pixels: every position must round to a 32-bit integer.
bool positionsFit(const py::array_t<double>& xy) {
    const double* position = xy.data();
    for (py::ssize_t k = 0; k < xy.size(); ++k) {
        // The bounds are those of rounding half away from zero: 2147483647.5 would round to
        // 2147483648, one too many, while 2147483647.4 still fits. Both bounds are therefore
        // excluded. The test is written as a negated "inside" because NaN fails every comparison
        // and so is refused too.
        if (!(position[k] > -2147483648.5 && position[k] < 2147483647.5)) return false;
    }
    return true;
}

// The text starts with the argument's name so that it serves twice: alone in checkedArrays, and
// after a prefix in listFromArrays, as in "features1.xy holds values...".
const char* const kPositionsRefused = "xy holds values that are not finite or beyond 32-bit integers";

// numpy's MemoryError as the module's, under the function called.
template <class Make>
FeatureArrays madeInMemory(Make make) {
    try {
        return make();
    } catch (const py::error_already_set& error) {
        // Only errors raised by Python arrive here. The ValueErrors of the checks are C++
        // exceptions of another type and pass straight through.
        if (error.matches(PyExc_MemoryError)) throw OutOfMemory("out of memory while making the arrays");
        throw;
    }
}

// What the properties give: the arrays as they are, but not to be written, since they were checked
// when the Features were made.
py::array readOnly(const py::array& array) {
    // The flag is cleared on a fresh view, not on the array itself, which may be the caller's own
    // and must stay writable for them. Their writes still show through the view, which is why
    // listFromArrays checks positions again.
    py::array view = array.attr("view")();
    view.attr("setflags")(py::arg("write") = false);
    return view;
}

template <class T>
py::array_t<T> filled(py::ssize_t count, T value) {
    // This constructor leaves the memory uninitialised, so every element has to be written before
    // the array is handed on.
    py::array_t<T> array(count);
    T* data = array.mutable_data();
    for (py::ssize_t i = 0; i < count; ++i) data[i] = value;
    return array;
}

}  // namespace

namespace {

// xy goes first because its row count is the n that the other arrays are measured against. Each
// argument is converted, then checked, and the first failure throws, so a partly filled
// FeatureArrays never gets out.
FeatureArrays checkedArrays(const py::object& xy, const py::object& descriptors, const py::object& orientations,
                            const py::object& types, const py::object& ids) {
    FeatureArrays arrays;
    arrays.xy = doubleArray(xy, "xy");
    if (arrays.xy.ndim() != 2 || arrays.xy.shape(1) != 2) throw py::value_error("xy must have shape (n, 2)");
    const py::ssize_t count = arrays.xy.shape(0);
    if (!positionsFit(arrays.xy)) throw py::value_error(kPositionsRefused);

    arrays.descriptors = doubleArray(descriptors, "descriptors");
    // Only the row count is tied to xy; the descriptor length L is free here and is compared
    // between two lists by requireOneLength.
    if (arrays.descriptors.ndim() != 2 || arrays.descriptors.shape(0) != count)
        throw py::value_error("descriptors must have shape (n, L) with the n of xy (" + std::to_string(count) + ")");

    if (orientations.is_none()) {
        arrays.orientation = filled<double>(count, 0.0);
    } else {
        arrays.orientation = doubleArray(orientations, "orientations");
        requireShape(arrays.orientation, "orientations", count, -1);
    }

    // A Python int stands for all features: 3 with four features gives 3, 3, 3, 3. It is
    // range-tested as long long before the cast, which would otherwise change its value.
    if (py::isinstance<py::int_>(types)) {
        const long long number = types.cast<long long>();
        if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
            throw py::value_error("types holds values beyond 32-bit integers");
        arrays.types = filled<std::int32_t>(count, static_cast<std::int32_t>(number));
    } else {
        arrays.types = intArray(types, "types");
        requireShape(arrays.types, "types", count, -1);
    }

    if (ids.is_none()) {
        arrays.ids = py::array_t<std::int32_t>(count);
        std::int32_t* data = arrays.ids.mutable_data();
        // Numbering starts at 1, which leaves 0 free to mean no match, as fileId writes it for
        // match files.
        for (py::ssize_t i = 0; i < count; ++i) data[i] = static_cast<std::int32_t>(i + 1);
    } else {
        arrays.ids = intArray(ids, "ids");
        requireShape(arrays.ids, "ids", count, -1);
    }
    return arrays;
}

// Features(...) with the old name of orientations, which still works but warns.
FeatureArrays makeFeatures(const py::object& xy, const py::object& descriptors, const py::object& orientations,
                           const py::object& types, const py::object& ids, const py::object& orientation) {
    if (orientation.is_none()) return makeFeatureArrays(xy, descriptors, orientations, types, ids);
    // Giving both names is an error even if the values agree, so neither silently wins.
    if (!orientations.is_none()) throw py::value_error("orientation is the old name of orientations: give one of them");
    // When Python's warning filters turn the warning into an error, PyErr_WarnEx returns -1 with
    // the error already set, and the throw carries it to the caller.
    if (PyErr_WarnEx(PyExc_DeprecationWarning, "Features: orientation= is deprecated, use orientations=", 1) < 0)
        throw py::error_already_set();
    return makeFeatureArrays(xy, descriptors, orientation, types, ids);
}

}  // namespace

bool realNumbers(const py::object& value, RealArray& array) {
    // ensure gives a null array and clears the Python error when numpy cannot convert the value;
    // the kind 'O' below then sends it the way of any other refused type.
    const py::array given = py::array::ensure(value);
    const char kind = given ? given.dtype().kind() : 'O';
    if (kind != 'f' && kind != 'i' && kind != 'u') return false;
    // Assigned only after the kind has passed, so a refusal leaves array alone. ensure does not
    // throw, so callers must test array for null even when the result is true.
    array = RealArray::ensure(given);
    return true;
}

FeatureArrays makeFeatureArrays(const py::object& xy, const py::object& descriptors, const py::object& orientations,
                                const py::object& types, const py::object& ids) {
    return madeInMemory([&] { return checkedArrays(xy, descriptors, orientations, types, ids); });
}

namespace {

// All lengths are compared before anything is allocated, because the copying below relies on every
// descriptor having exactly the length of the first.
FeatureArrays arraysOfList(const FeatureList& list, const std::string& what) {
    const py::ssize_t count = static_cast<py::ssize_t>(list.size());
    // An empty list has no first descriptor to measure, so it gives L = 0 and a descriptor array
    // of shape (0, 0).
    const std::size_t length = list.empty() ? 0 : list.front().descriptor.size();
    for (const Feature& feature : list) {
        if (feature.descriptor.size() != length)
            throw py::value_error(what + " has descriptors of different lengths; arrays need one length");
    }
    FeatureArrays arrays;
    arrays.xy = py::array_t<double>({count, py::ssize_t(2)});
    arrays.orientation = py::array_t<double>(count);
    arrays.descriptors = py::array_t<double>({count, static_cast<py::ssize_t>(length)});
    arrays.types = py::array_t<std::int32_t>(count);
    arrays.ids = py::array_t<std::int32_t>(count);
    // The write pointers are taken once and only move forward, which works because the new arrays
    // are C-ordered and are filled row by row.
    double* xy = arrays.xy.mutable_data();
    double* orientation = arrays.orientation.mutable_data();
    double* descriptors = arrays.descriptors.mutable_data();
    std::int32_t* types = arrays.types.mutable_data();
    std::int32_t* ids = arrays.ids.mutable_data();
    for (const Feature& feature : list) {
        // At the precision the source has (SIFT keys, refined oriented patches), else whole pixels.
        const FeaturePosition at = featurePosition(feature, PositionPrecision::asGiven);
        *xy++ = at.x;
        *xy++ = at.y;
        *orientation++ = feature.orientation;
        // The pointer runs on from one row to the next: with L = 128, feature 2 fills elements 256
        // to 383.
        for (double value : feature.descriptor) *descriptors++ = value;
        *types++ = feature.type;
        *ids++ = feature.id;
    }
    return arrays;
}

}  // namespace

FeatureArrays arraysFromList(const FeatureList& list, const std::string& what) {
    return madeInMemory([&] { return arraysOfList(list, what); });
}

FeatureList listFromArrays(const FeatureArrays& arrays, const std::string& what) {
    // This must come before the rounding below, which needs positions that fit an int.
    // py::value_error is a plain C++ exception, so throwing it needs no GIL.
    if (!positionsFit(arrays.xy))
        throw py::value_error(what + "." + kPositionsRefused + " (changed after it was made)");
    const std::size_t count = arrays.size();
    const std::size_t length = static_cast<std::size_t>(arrays.descriptors.shape(1));
    const double* xy = arrays.xy.data();
    const double* orientation = arrays.orientation.data();
    const double* descriptors = arrays.descriptors.data();
    const std::int32_t* types = arrays.types.data();
    const std::int32_t* ids = arrays.ids.data();
    FeatureList list(count);
    for (std::size_t i = 0; i < count; ++i) {
        Feature& feature = list[i];
        feature.type = types[i];
        feature.id = ids[i];
        // The engine gets both forms: 10.5 is stored as 11 in x and stays 10.5 in preciseX; -10.5
        // becomes -11.
        feature.x = roundToInt(xy[2 * i]);
        feature.y = roundToInt(xy[2 * i + 1]);
        feature.preciseX = xy[2 * i];
        feature.preciseY = xy[2 * i + 1];
        feature.orientation = orientation[i];
        // Row i is the half-open run from i * L to (i + 1) * L; with L = 0 it is empty and the
        // descriptor ends up empty.
        feature.descriptor.assign(descriptors + i * length, descriptors + (i + 1) * length);
    }
    return list;
}

void requireOneLength(const FeatureArrays& first, const FeatureArrays& second) {
    const py::ssize_t length1 = first.descriptors.shape(1), length2 = second.descriptors.shape(1);
    // An empty list made by arraysOfList has L = 0, so comparing lengths alone would refuse to
    // match it with anything.
    if (first.size() == 0 || second.size() == 0 || length1 == length2) return;
    throw py::value_error("features1 has descriptors of length " + std::to_string(length1) + ", features2 of length " +
                          std::to_string(length2) + "; matching needs one length");
}

// Every array attribute is given out through readOnly, so Python gets no writable array from a
// Features object. The default types=0 is a Python int and takes the branch of checkedArrays that
// fills one number.
void bindFeatureArrays(py::module_& module) {
    py::class_<FeatureArrays>(module, "Features", R"(Features as parallel arrays: row i of each array is feature i.

xy            (n, 2) float64  column and row, pixels
orientations  (n,)   float64  radians
descriptors   (n, L) float64  one descriptor per row, all of length L
types         (n,)   int32    feature type numbers as feature files store them
ids           (n,)   int32    the numbers feature and match files give them

Made by detect, load_features and load_sift_keys, from any other library's
arrays with Features(xy, descriptors, orientations=None, types=0, ids=None),
or from OpenCV's keypoints with Features.from_opencv. Arrays of the right type
and layout are kept without a copy; the attributes are read-only views of
them. Positions are float: the dataset measures (evaluate_pair,
evaluate_dataset) take them as they are unless integer_positions=True; feature
files hold them rounded half away from zero. Features of SIFT key files and of
the oriented patches come at the sub-pixel positions their sources give.
orientation is the deprecated name of orientations.)")
        .def(py::init(named("Features", &makeFeatures)), py::arg("xy"), py::arg("descriptors"),
             py::arg("orientations") = py::none(), py::arg("types") = 0, py::arg("ids") = py::none(), py::kw_only(),
             py::arg("orientation") = py::none(),
             R"(Features from arrays.

Parameters
    xy: (n, 2) real numbers, column and row in pixels, measured as they are
        (feature files round them half away from zero).
    descriptors: (n, L) real numbers.
    orientations: (n,) radians, or None for zeros.
    types: an int for all features or (n,) ints: feature type numbers.
    ids: (n,) ints, or None for 1 .. n.
    orientation: the deprecated name of orientations (DeprecationWarning).

Raises
    ValueError: a wrong shape, values of the wrong kind, positions that are
        not finite or beyond 32-bit integers, or numbers that do not fit.
    MemoryError: the arrays need more memory than there is.)")
        .def_property_readonly(
            "xy", [](const FeatureArrays& arrays) { return readOnly(arrays.xy); },
            "(n, 2) float64: column and row, pixels.")
        .def_property_readonly(
            "orientations", [](const FeatureArrays& arrays) { return readOnly(arrays.orientation); },
            "(n,) float64: radians.")
        .def_property_readonly(
            "orientation",
            [](const FeatureArrays& arrays) {
                // As in makeFeatures, a warning turned into an error must be thrown on here, or
                // the getter would return a value with a Python error still pending.
                if (PyErr_WarnEx(PyExc_DeprecationWarning,
                                 "Features.orientation is deprecated, use Features.orientations", 1) < 0)
                    throw py::error_already_set();
                return readOnly(arrays.orientation);
            },
            "Deprecated: Features.orientations.")
        .def_property_readonly(
            "descriptors", [](const FeatureArrays& arrays) { return readOnly(arrays.descriptors); },
            "(n, L) float64: one descriptor per row.")
        .def_property_readonly(
            "types", [](const FeatureArrays& arrays) { return readOnly(arrays.types); },
            "(n,) int32: feature type numbers (1 dummy, 2 Harris, 3 oriented patches, 9 SIFT keys).")
        .def_property_readonly(
            "ids", [](const FeatureArrays& arrays) { return readOnly(arrays.ids); },
            "(n,) int32: the numbers feature and match files give the features.")
        .def("__len__", &FeatureArrays::size, "The number of features.")
        .def("__repr__", [](const FeatureArrays& arrays) {
            return "<features.Features n=" + std::to_string(arrays.size()) +
                   " L=" + std::to_string(arrays.descriptors.shape(1)) + ">";
        });
}

}  // namespace features
