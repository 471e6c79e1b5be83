// evaluate_pairs: a pair list's pairs judged by their estimated relative poses, as evaluate --pairs.
#include <pybind11/stl.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/evaluate/datasetEvaluation.h"
#include "engine/evaluate/evaluationColumns.h"
#include "engine/evaluate/evaluationReport.h"
#include "engine/geometry/homographyEstimation.h"
#include "python/bindings.h"
#include "python/evaluationArguments.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

// (k, n) of Python or numpy integers with 0 <= k < n; None for the whole list.
void shardArgument(const py::object& shard, DatasetRequest& request) {
    if (shard.is_none()) return;
    const char* const bad = "bad shard: (k, n), whole numbers with 0 <= k < n, or None";
    // Text and bytes are sequences to Python too. Without their exclusion b"\x00\x02" would pass
    // as the shard (0, 2), since the items of bytes are integers.
    if (!py::isinstance<py::sequence>(shard) || py::isinstance<py::str>(shard) || py::isinstance<py::bytes>(shard))
        throw py::value_error(bad);
    const py::sequence pair = shard.cast<py::sequence>();
    // The size is settled before any item is fetched, so the loop below can index 0 and 1 freely.
    if (pair.size() != 2) throw py::value_error(bad);
    py::object k, n;
    for (int at = 0; at < 2; ++at) {
        const py::object item = pair[at];
        py::object whole;
        // PyIndex_Check lets through whatever has __index__, which covers int and numpy's integer
        // scalars. A float such as 1.0 has none, so whole stays empty and the shard is refused
        // rather than rounded.
        if (PyIndex_Check(item.ptr())) {
            whole = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
            // An __index__ that raises leaves a Python error pending. It is cleared because the
            // ValueError thrown next takes its place.
            if (!whole) PyErr_Clear();
        }
        if (!whole) throw py::value_error(bad);
        (at == 0 ? k : n) = whole;
    }
    // Compared as Python integers, so that any size of number gets the same refusal.
    if (k < py::int_(0) || !(k < n) || n > py::int_(LONG_MAX)) throw py::value_error(bad);
    // Neither cast can overflow: the test above has settled 0 <= k < n <= LONG_MAX. It also rules
    // out n = 0, as no k >= 0 lies below it.
    request.shardIndex = k.cast<long>();
    request.shardCount = n.cast<long>();
}

// A source's summary under the names of the JSON file's: what evaluate prints, from the CSV's values.
py::dict summaryDict(const EvaluationSummary& summary) {
    // The keys are part of the Python interface and are listed in the docstring of evaluate_pairs,
    // so a renamed or added key has to be changed there as well.
    py::dict dict;
    dict["features"] = summary.features;
    dict["group"] = summary.group;
    dict["pairs"] = summary.pairs;
    dict["pose_failures"] = summary.poseFailures();
    // Counts, per summary column, the pairs for which that column has no value. Columns defined
    // for every pair are left out, so an empty dict means that nothing was undefined.
    py::dict undefined;
    for (std::size_t m = 0; m < poseSummaryColumns().size(); ++m) {
        // With 10 pairs of which 7 have a value, count is 3. A column beyond the end of
        // poseDefined counts as defined for no pair, which gives all 10 and keeps the index within
        // the vector.
        const long count = summary.pairs - (m < summary.poseDefined.size() ? summary.poseDefined[m] : 0);
        if (count > 0) undefined[poseColumnTable()[poseSummaryColumns()[m]].name] = count;
    }
    dict["pairs_undefined"] = undefined;
    // The degrees become part of the key, so an entry of 5 in kPoseAucDegrees gives "pose_auc5".
    for (int t = 0; t < kPoseAucs; ++t)
        dict[("pose_auc" + std::to_string(kPoseAucDegrees[t])).c_str()] = summary.poseAuc(t);
    dict["pose_maa10"] = summary.poseMaa();
    // The mean per pair, with the case of no pairs taken apart so that 0 / 0 doesn't put a NaN
    // into the dict.
    dict["matched"] = summary.pairs > 0 ? summary.matchedSum / static_cast<double>(summary.pairs) : 0.0;
    for (std::size_t m = 0; m < poseSummaryColumns().size(); ++m)
        dict[poseColumnTable()[poseSummaryColumns()[m]].name] = summary.poseMean(m);
    return dict;
}

// Works in three stages: the arguments are turned into a DatasetRequest while the GIL is held, the
// pair list is read and judged with it released, and the rows are built with it held again.
// Anything that touches a Python object has to stay out of the middle stage. Bad arguments are
// refused before the list is read.
py::object evaluatePairs(const py::object& datasetPath, const py::object& pairsPath,
                         const std::optional<std::vector<std::string>>& sources, const std::string& matcher,
                         double ratioThreshold, bool integerPositions, long long ransacIterations, double poseThreshold,
                         const py::object& resize, const py::object& threadsArg, const py::object& shard,
                         bool skipFailed, bool asFrame, bool summaries) {
    DatasetRequest request;
    request.dataset = pathArgument(datasetPath);
    request.pairs = pathArgument(pairsPath);
    if (request.pairs.empty()) throw py::value_error("bad pairs: an empty file name");
    // None and an empty list differ. None leaves request.sources as DatasetRequest sets it up,
    // while an empty list is taken for a mistake and refused.
    if (sources && sources->empty()) throw py::value_error("sources is empty: name at least one feature source");
    if (sources) request.sources = *sources;
    // The correct-match distance and the RANSAC threshold are no arguments of evaluate_pairs, so
    // the engine's defaults stand in for them. The pose threshold isn't passed here either and is
    // set separately below.
    request.settings = measureSettings(matcher, ratioThreshold, kCorrectMatchDistance, integerPositions,
                                       ransacIterations, RansacSettings().threshold);
    // Written as a negated comparison because NaN > 0 is false, so NaN is refused along with zero
    // and negative numbers. Infinity passes that half and is caught by isfinite.
    if (!(poseThreshold > 0) || !std::isfinite(poseThreshold))
        throw py::value_error("bad pose_threshold: a number of pixels above 0");
    request.settings.poseThreshold = poseThreshold;
    resizeArgument(resize, request.settings);
    request.threads = threadsArgument(threadsArg);
    shardArgument(shard, request);

    DatasetEvaluation evaluation;
    std::string problem;
    // A problem with the sources is the caller's argument at fault and gives ValueError. It is
    // found before the long work starts.
    if (!readDatasetSources(request, evaluation, problem)) throw py::value_error(problem);
    // Carries the outcome out of the lambda, so that the choice of exception is made after
    // withoutGil has taken the GIL back. When reading fails the evaluation is skipped and problem
    // holds the reason.
    bool readable = false;
    withoutGil("evaluating " + request.pairs, [&] {
        readable = readDatasetSequences(request, evaluation, problem);
        if (readable) evaluateDatasetPairs(request, evaluation);
    });
    // The two checks tell apart what Python sees: a folder or list that can't be read is an
    // OSError, while one that was read but holds nothing to evaluate is a ValueError.
    if (!readable) throw FileError(problem);
    if (!datasetHasSequences(request, evaluation, problem)) throw py::value_error(problem);

    // As the command does: a refused line is left out, and a pair failing under any source under every source.
    if (!skipFailed) refuseSkipped(evaluation.problems);
    py::object result = rowsOrFrame(evaluation, asFrame);
    // The shape of the result depends on summaries: the bare rows without it, a tuple of rows and
    // a list of dicts with it.
    if (!summaries) return result;
    py::list perSource;
    // The summaries are computed from the same evaluation as the rows, so with skip_failed both
    // describe what was left after the skipped pairs.
    for (const EvaluationSummary& summary : summariseEvaluation(evaluationRows(evaluation)))
        perSource.append(summaryDict(summary));
    return py::make_tuple(result, perSource);
}

}  // namespace

void bindPairEvaluation(py::module_& module) {
    // Everything after sources is keyword-only, so later arguments can be reordered or added
    // without breaking callers. The defaults for the iterations and the pose threshold are read
    // from the engine's settings and follow them when they change. The wrapper from named puts
    // "evaluate_pairs: " before the error messages it translates.
    module.def("evaluate_pairs", named("evaluate_pairs", &evaluatePairs), py::arg("dataset"), py::arg("pairs"),
               py::arg("sources") = py::none(), py::kw_only(), py::arg("matcher") = "ratio",
               py::arg("ratio_threshold") = 0.8, py::arg("integer_positions") = false,
               py::arg("ransac_iterations") = RansacSettings().iterations,
               py::arg("pose_threshold") = MeasureSettings().poseThreshold, py::arg("resize") = py::none(),
               py::arg("threads") = py::none(), py::arg("shard") = py::none(), py::arg("skip_failed") = false,
               py::arg("as_frame") = false, py::arg("summaries") = false,
               R"(Every pair of a pair list, for each feature source, judged by the relative pose
estimated from its matches, as evaluate --pairs does.

Parameters
    dataset: the folder the list's pictures are relative to, str or
        os.PathLike.
    pairs: the pair list (docs/file-formats.md): per line two pictures, their
        cameras' intrinsics and the relative pose.
    sources: detector names ("dummy", "harris", "oriented-patches",
        "oriented-corners"), "features:PATTERN", "keys:PATTERN" or
        "npz:PATTERN" with {name} (a picture's path as listed, without
        extension) or {stem} (its file name without extension), or a
        matcher's own matches: "matches:PATTERN" ({name0}, {name1}, {stem0},
        {stem1}: an archive per pair) or "h5:FEATURES.h5,MATCHES.h5"; None
        for "harris".
    matcher, ratio_threshold, integer_positions: as evaluate_dataset.
    ransac_iterations: the pose estimation's sample budget.
    pose_threshold: the pose estimation's inlier distance in pixels
        (evaluate --pose-threshold).
    resize: "short:S" or "long:L" scales every picture before detection, file
        sources' positions and the cameras alike (evaluate --resize); None
        keeps the pictures' own pixels.
    threads: as evaluate_dataset.
    shard: (k, n) evaluates only the pairs whose position in the list is k
        modulo n (evaluate --shard k/n); None for every pair.
    skip_failed: leave a refused line and a pair that fails (under any source)
        out instead of raising.
    as_frame: return a pandas DataFrame instead of a list of dicts.
    summaries: return (rows, summaries), summaries one dict per source as the
        evaluate command's JSON file has them: features, group ("all"), pairs,
        pose_failures, pairs_undefined, pose_auc5, pose_auc10, pose_auc20,
        pose_maa10 (the mean accuracy up to 10 degrees), matched and the
        means of pose_inliers and epipolar_precision1e-4, 5e-4, 1e-3.

Returns
    One row per (source, pair) in evaluate's order with evaluate's CSV
    columns (numbers at full precision): sequence is "NAME0 NAME1", view the
    pair's line in the list, sequence_index its position among the list's
    pairs, the homography columns not numbers, then rotation_error,
    translation_error, pose_error (degrees; inf without a pose),
    pose_inliers and epipolar_precision1e-4, 5e-4, 1e-3. A list of dicts,
    or a DataFrame with as_frame=True.

Raises
    ValueError: no source, a bad source, number or shard, a pair list
        without pairs, refused lines or failed pairs (with evaluate's
        "skipped pair ..." lines), or as_frame=True without pandas.
    OSError: the dataset folder or the pair list cannot be read.

Runs on threads with the GIL released.)");
}

}  // namespace features
