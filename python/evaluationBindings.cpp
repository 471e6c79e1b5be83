// evaluate_pair and evaluate_dataset: the dataset evaluation's measures, per pair and per dataset.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/evaluate/datasetEvaluation.h"
#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/evaluationColumns.h"
#include "engine/evaluate/matchRoc.h"
#include "engine/features/homography.h"
#include "engine/geometry/homographyEstimation.h"
#include "python/bindings.h"
#include "python/evaluationArguments.h"
#include "python/featureArrays.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

// A 3 x 3 array, or a homography file read as the commands read it.
Homography homographyArgument(const py::object& value) {
    Homography H;
    // Anything that is not an array, list or tuple is taken for a path, so a wrong type is left to
    // pathArgument to deal with.
    if (!py::isinstance<py::array>(value) && !py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value)) {
        const std::string path = pathArgument(value);
        std::string problem;
        if (readHomographyFile(path, H, problem)) return H;
        // Whether the file opens decides the kind of error: one that cannot be opened raises
        // FileError, one that opens but does not hold a homography raises ValueError with the
        // reader's text.
        if (!fileOpens(path)) throw FileError(problem);
        throw py::value_error(problem);
    }
    RealArray array;
    if (!realNumbers(value, array))
        throw py::value_error("H must be a 3 x 3 array of real numbers or a homography file's path");
    // The null test has to come first, as ndim and shape need an array. Past this check there are
    // exactly nine values, which is the number the copy below takes.
    if (!array || array.ndim() != 2 || array.shape(0) != 3 || array.shape(1) != 3)
        throw py::value_error("H must be a 3 x 3 array or a homography file's path");
    std::copy(array.data(), array.data() + 9, H.h);
    return H;
}

// (height, width) in numpy's order, or an image array whose first two sides are taken.
ImageSize sizeArgument(const py::object& value, const char* name) {
    // Sides are held as long long so that a numpy side beyond the int range can be compared with
    // the limit before it is narrowed.
    std::vector<long long> pair;
    if (py::isinstance<py::array>(value)) {
        const py::array image = value.cast<py::array>();
        // A numpy array is taken as an image, never as a pair of numbers. The one-dimensional
        // array [480, 640] thus leaves pair empty and is refused below, while the tuple (480, 640)
        // is accepted. Sides after the second, such as colour channels, are ignored.
        if (image.ndim() >= 2) pair = {image.shape(0), image.shape(1)};
    } else {
        for (const py::handle side : value) {
            // Compared as Python integers, so that any size of number gets the same refusal.
            if (!py::isinstance<py::int_>(side) || side < py::int_(1) || side > py::int_(0x7fffffff))
                throw py::value_error(std::string(name) + " must be (height, width), both positive, or the image");
            // The comparison above has limited the side to 1 to 2147483647, so this cast cannot
            // overflow.
            pair.push_back(side.cast<long long>());
        }
    }
    // For an array this is the only range check, and it refuses an image with a side of 0. For
    // other values it catches a wrong number of sides: (480, 640, 3) is refused, although the
    // image with that shape is accepted.
    if (pair.size() != 2 || pair[0] <= 0 || pair[1] <= 0 || pair[0] > 0x7fffffff || pair[1] > 0x7fffffff)
        throw py::value_error(std::string(name) + " must be (height, width), both positive, or the image");
    // The order turns round here: numpy's (480, 640) becomes width 640 and height 480.
    return ImageSize{static_cast<int>(pair[1]), static_cast<int>(pair[0])};
}

// The measures under the names of the evaluate command's CSV columns, in their order.
void addMeasures(py::dict& into, const PairMeasures& m) {
    // Columns that say where a row belongs, such as its sequence and view, are passed over,
    // because a single pair has no place in a dataset.
    for (const EvaluationColumn& column : evaluationColumnTable())
        if (column.source == ColumnSource::measure) addColumn(into, column, m);
}

// The thresholds of ransac_threshold: a number or a sequence of different ones.
std::vector<double> thresholdList(const py::object& value) {
    const char* const bad = "bad ransac_threshold: a number of pixels above 0, or a list of different ones";
    std::vector<double> list;
    // Strings and bytes count as Python sequences, so they are refused before the loop. Without
    // this, b"12" would be read as the two thresholds 49 and 50, the values of its bytes.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) throw py::value_error(bad);
    if (py::isinstance<py::sequence>(value)) {
        for (const py::handle item : value) {
            // PyNumber_Check is also true for complex numbers, which have no float value, so they
            // are refused by name.
            if (!PyNumber_Check(item.ptr()) || PyComplex_Check(item.ptr())) throw py::value_error(bad);
            list.push_back(py::float_(py::reinterpret_borrow<py::object>(item)).cast<double>());
        }
    } else {
        if (!PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr())) throw py::value_error(bad);
        list.push_back(py::float_(value).cast<double>());
    }
    // evaluateDataset reads the first element without a test of its own, so the list must never be
    // returned empty.
    if (list.empty()) throw py::value_error(bad);
    // Each value is compared with those before it: in [0.5, 1, 0.5] the third is found at position
    // 0 and refused. Repeated thresholds would ask for two groups of columns under the same names.
    // The negated comparison refuses NaN as well as 0 and negative numbers.
    for (std::size_t k = 0; k < list.size(); ++k)
        if (!(list[k] > 0) || !std::isfinite(list[k]) ||
            std::find(list.begin(), list.begin() + static_cast<long>(k), list[k]) !=
                list.begin() + static_cast<long>(k))
            throw py::value_error(bad);
    // The order given is kept, since the first threshold has a special part: it fills the columns
    // without a suffix.
    return list;
}

CornerConvention cornersNamed(const std::string& name) {
    if (name == "centres") return CornerConvention::pixelCentres;
    if (name == "edges") return CornerConvention::pictureEdges;
    throw py::value_error("bad corners " + name + ": \"centres\" or \"edges\"");
}

// Works in three stages: the settings, homography and sizes are read from Python objects first,
// the measuring then runs without the GIL on C++ values, and the result dict is built once the GIL
// is held again. A bad setting, shape or homography is therefore refused before any measuring
// starts.
py::dict evaluatePair(const FeatureArrays& firstArrays, const FeatureArrays& secondArrays, const py::object& H,
                      const py::object& shape1, const py::object& shape2, const std::string& matcher,
                      double ratioThreshold, double radius, bool integerPositions, long long ransacIterations,
                      double ransacThreshold, const std::string& sequence, int view, const std::string& corners) {
    MeasureSettings settings =
        measureSettings(matcher, ratioThreshold, radius, integerPositions, ransacIterations, ransacThreshold);
    // The estimation draws random samples, so its seed comes from the sequence name and view.
    // Calling with the same sequence and view repeats the same draws; other values may give
    // slightly different homography columns for the same features.
    settings.ransac.seed = homographySeed(sequence, view);
    settings.corners = cornersNamed(corners);
    const Homography homography = homographyArgument(H);
    const ImageSize firstSize = sizeArgument(shape1, "shape1"), secondSize = sizeArgument(shape2, "shape2");
    requireOneLength(firstArrays, secondArrays);
    PairMeasures measures;
    MatchesRoc roc;
    // The block leaves its results in the plain C++ objects measures and roc, declared outside it.
    // Creating Python objects needs the GIL, so the dict and the arrays must stay below this
    // block.
    withoutGil("evaluating the pair", [&] {
        const FeatureList first = listFromArrays(firstArrays, "features1"),
                          second = listFromArrays(secondArrays, "features2");
        measures = measurePair(first, second, homography, firstSize, secondSize, settings);
        // The curve whose area measurePair gives, as roc draws it.
        FeatureMatchList matches;
        double totalScore = 0.0;
        // The features are matched again here because the curve needs the matches themselves. The
        // integer that measureSettings stored is turned back into a match type: 1 is nearest
        // neighbour, and anything else is the ratio test.
        matchFeatures(first, second, matches, totalScore,
                      settings.matchType == 1 ? MatchType::nearestNeighbour : MatchType::ratio);
        // The precision follows the same flag that went into the settings. If the two differed,
        // the curve would be drawn from other positions than those auc was measured at.
        roc = rocOfMatches(first, second, matches, homography, 0.0,
                           integerPositions ? PositionPrecision::wholePixels : PositionPrecision::asGiven);
    });
    py::dict result;
    addMeasures(result, measures);
    // The matrix is read only when an estimate was found. The key is set in both cases, so Python
    // code can test for None without first checking that the key exists.
    if (measures.estimate.found) {
        // A new pybind11 array is contiguous and in row order, so nine values copied in one go
        // fill it row by row.
        py::array_t<double> estimate({3, 3});
        std::copy(measures.estimate.H.h, measures.estimate.H.h + 9, estimate.mutable_data());
        result["homography"] = estimate;
    } else {
        result["homography"] = py::none();
    }
    // The second array takes its size from the first, which works because declarators in one
    // declaration are initialised from left to right.
    py::array_t<double> falseRate(static_cast<py::ssize_t>(roc.curve.size())), trueRate(falseRate.size());
    // Element k of both arrays describes the same point of the curve, so they must be filled from
    // the same index.
    for (std::size_t k = 0; k < roc.curve.size(); ++k) {
        falseRate.mutable_data()[k] = roc.curve[k].falseRate;
        trueRate.mutable_data()[k] = roc.curve[k].trueRate;
    }
    // The thresholds array takes its length from its own list, not from the curve. It is built
    // from a pointer without an owner, so pybind11 copies the values and they outlive roc, which
    // is destroyed on return.
    result["roc"] =
        py::make_tuple(py::array_t<double>(static_cast<py::ssize_t>(roc.thresholds.size()), roc.thresholds.data()),
                       falseRate, trueRate);
    return result;
}

// The arguments are checked before anything is read. Then the sources are read, then the
// sequences, and only then are pairs evaluated, so a mistake in a call is reported before the long
// work. Errors found without the GIL are carried out in problem and thrown after it is held again.
py::object evaluateDataset(const py::object& datasetPath, const std::vector<std::string>& sourceTexts,
                           const std::string& matcher, double ratioThreshold, double radius,
                           const py::object& threadsArg, bool skipFailed, bool asFrame, bool integerPositions,
                           long long ransacIterations, const py::object& ransacThreshold,
                           const std::vector<std::string>& exclude, bool excludeLarge, const std::string& corners,
                           const py::object& resize) {
    const std::string dataset = pathArgument(datasetPath);
    const std::vector<double> thresholds = thresholdList(ransacThreshold);
    // Only the first threshold passes through measureSettings; thresholdList has already held all
    // of them to the same rule, finite and above 0.
    MeasureSettings settings =
        measureSettings(matcher, ratioThreshold, radius, integerPositions, ransacIterations, thresholds[0]);
    // The whole list is stored, the first threshold included. [0.5, 1, 1.5] thus gives three
    // groups of suffixed columns, with the plain columns repeating those of 0.5. A list of one,
    // [0.5], acts just like the number 0.5.
    if (thresholds.size() > 1) settings.moreThresholds = thresholds;
    settings.corners = cornersNamed(corners);
    resizeArgument(resize, settings);
    for (const std::string& name : exclude)
        if (name.empty()) throw py::value_error("bad exclude: an empty sequence name");
    const int threads = threadsArgument(threadsArg);
    if (sourceTexts.empty()) throw py::value_error("sources is empty: name at least one feature source");
    DatasetRequest request;
    request.dataset = dataset;
    request.sources = sourceTexts;
    request.settings = settings;
    request.exclude = exclude;
    request.excludeLarge = excludeLarge;
    request.threads = threads;
    DatasetEvaluation evaluation;
    std::string problem;
    // This comes before the sequences are read, so a bad source is refused without going through
    // the dataset.
    if (!readDatasetSources(request, evaluation, problem)) throw py::value_error(problem);
    // Declared outside the block because the outcome is judged after it, where Python exceptions
    // can be thrown with the GIL held.
    bool readable = false;
    withoutGil("evaluating " + dataset, [&] {
        readable = readDatasetSequences(request, evaluation, problem);
        // With no sequences there is nothing to evaluate, and datasetHasSequences below supplies
        // the message for that case.
        if (readable && !evaluation.sequences.empty()) evaluateDatasetPairs(request, evaluation);
    });
    // The kind of error is chosen by the first 12 characters of the text, the length of "no
    // sequence " with its final space. Rewording the start of that message in readDatasetSequences
    // would turn this ValueError into a FileError.
    if (!readable && problem.compare(0, 12, "no sequence ") == 0) throw py::value_error(problem);
    if (!readable) throw FileError(problem);
    // A dataset that was read without trouble can still leave no sequence to evaluate, so this is
    // tested apart from readable.
    if (!datasetHasSequences(request, evaluation, problem)) throw py::value_error(problem);

    // As the command does: a sequence failing under any source is left out under every source.
    if (!skipFailed) refuseSkipped(evaluation.problems);
    // With skip_failed the problems are not raised, and the rows returned hold only what was
    // evaluated.
    return rowsOrFrame(evaluation, asFrame);
}

void bindEvaluatePair(py::module_& module) {
    // pybind11 pairs these names with evaluatePair's parameters by position, so a new parameter
    // has to be put at the same place in both lists. The RANSAC defaults are read from
    // RansacSettings when the module is loaded, so they follow the engine's own.
    module.def("evaluate_pair", named("evaluate_pair", &evaluatePair), py::arg("features1"), py::arg("features2"),
               py::arg("H"), py::arg("shape1"), py::arg("shape2"), py::arg("matcher") = "ratio",
               py::arg("ratio_threshold") = 0.8, py::arg("radius") = kCorrectMatchDistance,
               py::arg("integer_positions") = false, py::arg("ransac_iterations") = RansacSettings().iterations,
               py::arg("ransac_threshold") = RansacSettings().threshold, py::arg("sequence") = "", py::arg("view") = 2,
               py::arg("corners") = "edges",
               R"(The dataset evaluation's measures of one image pair, as evaluate gives them.

Parameters
    features1, features2: Features of image 1 and image 2.
    H: the homography from image 1 to image 2, a 3 x 3 array or a homography
        file's path.
    shape1, shape2: (height, width) of the two images, in numpy's order, or the
        images themselves (their shape's first two sides).
    matcher: "nearest" or "ratio" (match types 1 and 2). "ratio" by default,
        as evaluate (--match-type 2); match takes "nearest", as matchFeatures
        without a match type.
    ratio_threshold: a ratio-test match counts for the matching score below it.
    radius: pixels within which a projected feature hits its partner.
    integer_positions: measure at whole pixels, as the commands judge matches
        (then auc and mean_error are roc's and testMatch's), instead of at the
        features' float positions (evaluate --integer-positions).
    ransac_iterations, ransac_threshold: the homography estimation's sample
        budget and inlier distance in pixels.
    sequence, view: seed the estimation's draws as evaluate does for that
        pair, so that the homography columns equal the CSV's.
    corners: "edges", the corner error at (0, 0) .. (W, H) of image 1, or
        "centres", at (0, 0) .. (W - 1, H - 1) (evaluate --corners).

Returns
    A dict under the names of evaluate's CSV columns: n1, n2, common1,
    common2, correspondences, repeatability, matching_score, mma1 .. mma10,
    auc, mean_error, matched, mutual, homography_error, homography_accuracy1,
    3, 5, 10, homography_dlt_error, homography_dlt_accuracy1, 3, 5, 10 (full
    precision: "%.6f" of each gives the CSV's text);
    "homography": the estimated 3 x 3 homography (h22 = 1) or None; and
    "roc": (thresholds, false_rate, true_rate) arrays of the curve whose area
    auc is.

Raises
    ValueError: an unknown matcher, a bad number, shape or H (complex numbers
        too), a homography file without nine numbers, or descriptors of
        different lengths in the two Features (unless one is empty).
    OSError: the homography file cannot be opened.

Releases the GIL while measuring.)");
}

void bindEvaluateDataset(py::module_& module) {
    // The names must stay in the order of evaluateDataset's parameters. The default threshold is
    // wrapped as a Python float because that parameter takes any object, a number or a list.
    // sources is converted to a vector of strings, and pybind11 refuses a bare string for that, so
    // a single source is written as ["harris"].
    module.def("evaluate_dataset", named("evaluate_dataset", &evaluateDataset), py::arg("path"),
               py::arg("sources") = std::vector<std::string>{"harris"}, py::arg("matcher") = "ratio",
               py::arg("ratio_threshold") = 0.8, py::arg("radius") = kCorrectMatchDistance,
               py::arg("threads") = py::none(), py::arg("skip_failed") = false, py::arg("as_frame") = false,
               py::arg("integer_positions") = false, py::arg("ransac_iterations") = RansacSettings().iterations,
               py::arg("ransac_threshold") = py::float_(RansacSettings().threshold),
               py::arg("exclude") = std::vector<std::string>(), py::arg("exclude_large") = false,
               py::arg("corners") = "edges", py::arg("resize") = py::none(),
               R"(Every pair (1, k) of every sequence below path, for each feature source, as
evaluate does.

Parameters
    path: the dataset folder, str or os.PathLike.
    sources: detector names ("dummy", "harris", "oriented-patches",
        "oriented-corners"), "features:PATTERN", "keys:PATTERN",
        "npz:PATTERN" ({dir}, {seq}, {n}), or a matcher's own matches:
        "matches:PATTERN" (an archive per pair, {n} its view) or
        "h5:FEATURES.h5,MATCHES.h5".
    matcher, ratio_threshold, radius: as evaluate_pair.
    threads: the number of threads, an int or a numpy integer; None for
        FEATURES_THREADS or the processor count, as the commands.
    skip_failed: leave a sequence that fails out under every source instead
        of raising.
    as_frame: return a pandas DataFrame instead of a list of dicts.
    integer_positions, ransac_iterations, corners: as evaluate_pair.
    ransac_threshold: as evaluate_pair, or a list of different thresholds:
        one estimate per threshold, in the columns homography_error_tX and
        homography_accuracy1_tX, 3, 5, 10 for each (evaluate --ransac-threshold
        0.5,1,1.5); the columns without a suffix are the first's.
    exclude: sequence names (or last name parts) to leave out, as evaluate
        --exclude; a name no sequence has raises ValueError.
    exclude_large: leave out the eight HPatches sequences with large pictures
        (evaluate --exclude-large).
    resize: "short:S" or "long:L" scales every picture before detection, file
        sources' positions and the homographies alike (evaluate --resize);
        None keeps the pictures' own pixels.

Returns
    One row per (source, sequence, view) in evaluate's order with evaluate's
    CSV columns (numbers at full precision): a list of dicts, or a DataFrame
    with as_frame=True.

Raises
    ValueError: no source, a bad source or number, no sequence, a sequence
        that fails (with evaluate's "skipped sequence ..." lines), or
        as_frame=True without pandas.
    OSError: the dataset cannot be read.

Runs on threads with the GIL released.)");
}

}  // namespace

// The two helpers are local to this file, so this is the one way their functions reach the module.
// They are independent of each other and could be added in either order.
void bindEvaluation(py::module_& module) {
    bindEvaluatePair(module);
    bindEvaluateDataset(module);
}

}  // namespace features
