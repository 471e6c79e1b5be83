// estimate_pose: the engine's relative pose estimation on numpy arrays of matched points.
#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/geometry/cameraMatrix.h"
#include "engine/geometry/essentialEstimation.h"
#include "python/bindings.h"
#include "python/featureArrays.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

// A real array of the given shape as doubles; ValueError naming it otherwise.
RealArray realArray(const py::object& value, const char* name, py::ssize_t rows, py::ssize_t columns,
                    const char* shape) {
    // A negative rows accepts any number of rows, zero included, while columns must match exactly.
    // The two failures get different messages: values that aren't real numbers, and real numbers
    // in the wrong shape.
    RealArray array;
    if (!realNumbers(value, array)) throw py::value_error(std::string(name) + " must be an array of real numbers");
    // The order of the tests matters: an empty handle has no dimensions to ask for, and shape(1)
    // exists only once ndim is known to be 2.
    if (!array || array.ndim() != 2 || (rows >= 0 && array.shape(0) != rows) || array.shape(1) != columns)
        throw py::value_error(std::string(name) + " must be " + shape);
    return array;
}

// Fills the caller's nine doubles from a 3 x 3 array, then has the engine judge them. The name
// goes into either message, so the user learns which of the two cameras was refused.
void cameraArgument(const py::object& value, const char* name, double K[9]) {
    const RealArray array = realArray(value, name, 3, 3, "a 3 x 3 array");
    std::copy(array.data(), array.data() + 9, K);
    std::string problem;
    if (!cameraMatrixUsable(K, name, problem)) throw py::value_error(problem);
}

// Every argument is checked and copied into plain C++ values before the GIL is released. The
// estimation then works on those copies alone, and its result is turned into numpy arrays once the
// GIL is back.
std::tuple<py::object, py::object, py::array_t<bool>> estimatePoseArrays(const py::object& points0,
                                                                         const py::object& points1,
                                                                         const py::object& K0, const py::object& K1,
                                                                         double threshold, double confidence,
                                                                         long long iterations, std::uint64_t seed) {
    const RealArray first = realArray(points0, "points0", -1, 2, "an n x 2 array");
    const RealArray second = realArray(points1, "points1", -1, 2, "an n x 2 array");
    // Row k of one array is matched with row k of the other, and the loop below indexes both by
    // the length of the first. Unequal lengths would read past the end of the shorter.
    if (first.shape(0) != second.shape(0)) throw py::value_error("points0 and points1 must hold as many points");
    double k0[9], k1[9];
    cameraArgument(K0, "K0", k0);
    cameraArgument(K1, "K1", k1);
    if (!(threshold > 0.0) || !std::isfinite(threshold)) throw py::value_error("threshold must be a positive number");
    // Both ends are excluded, and the negated form refuses NaN too, since each comparison with it
    // is false.
    if (!(confidence > 0.0 && confidence < 1.0)) throw py::value_error("confidence must lie between 0 and 1");
    // The upper bound also makes the later cast to int lossless, as 1000000000 is below the
    // 2147483647 that a 32-bit int holds.
    if (iterations < 1 || iterations > 1000000000)
        throw py::value_error("bad iterations: a whole number from 1 to 1000000000");
    const std::size_t n = static_cast<std::size_t>(first.shape(0));
    std::vector<PointMatch> pixels(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The rows lie one after another as x, y, so the point of row 3 is at elements 6 and 7 in
        // each array.
        pixels[k] =
            PointMatch{first.data()[2 * k], first.data()[2 * k + 1], second.data()[2 * k], second.data()[2 * k + 1]};
        if (!std::isfinite(pixels[k].firstX) || !std::isfinite(pixels[k].firstY) || !std::isfinite(pixels[k].secondX) ||
            !std::isfinite(pixels[k].secondY))
            throw py::value_error("points0 and points1 must hold finite numbers");
    }
    PoseSettings settings;
    // The points are normalised by the camera matrices before estimation, so the pixel threshold
    // has to be brought to the same scale. With a mean focal length of 1000 pixels, 0.5 pixels
    // becomes 0.0005.
    settings.threshold = threshold / meanFocalLength(k0, k1);
    settings.confidence = confidence;
    settings.iterations = static_cast<int>(iterations);
    settings.seed = seed;
    PoseEstimate estimate;
    // Normalising the points runs without the GIL as well. That is allowed because pixels, k0 and
    // k1 are C++ memory, and estimate is declared outside so that it outlives the lambda.
    withoutGil("estimating the pose", [&] { estimate = estimatePose(normalisedMatches(pixels, k0, k1), settings); });
    // The mask is filled before found is looked at, so callers get an array of n entries even when
    // no pose came out, with None for R and t.
    py::array_t<bool> mask(static_cast<py::ssize_t>(n));
    for (std::size_t k = 0; k < n; ++k) mask.mutable_data()[k] = estimate.inlierMask[k] != 0;
    if (!estimate.found) return {py::none(), py::none(), mask};
    // These arrays own their memory. The values are copied because estimate is gone when the
    // function returns.
    py::array_t<double> R({3, 3}), t(3);
    std::copy(estimate.R, estimate.R + 9, R.mutable_data());
    std::copy(estimate.t, estimate.t + 3, t.mutable_data());
    return {R, t, mask};
}

}  // namespace

void bindPose(py::module_& module) {
    // Confidence and iterations take their defaults from the engine. The threshold can't:
    // PoseSettings holds it in normalised units, while the Python argument is in pixels, so its
    // default is written out below.
    const PoseSettings defaults;
    module.def("estimate_pose", named("estimate_pose", &estimatePoseArrays), py::arg("points0"), py::arg("points1"),
               py::arg("K0"), py::arg("K1"), py::arg("threshold") = 0.5, py::arg("confidence") = defaults.confidence,
               py::arg("iterations") = defaults.iterations, py::arg("seed") = 0,
               R"(The relative pose of two calibrated views from matched points, as evaluate
estimates it for a pair with cameras.

RANSAC over the five-point solver on the points normalised by K0 and K1, a
match an inlier when its Sampson distance is within threshold pixels (over the
mean of the four focal lengths); then R and t of the essential matrix's
decomposition that puts the most inliers in front of both cameras. The same
arguments give the same bytes on every machine and thread count.

Parameters
    points0, points1: n x 2 arrays of the matched points' (x, y) in pixels,
        row k of one matching row k of the other.
    K0, K1: the cameras' 3 x 3 matrices [fx s cx; 0 fy cy; 0 0 1].
    threshold: the inlier distance in pixels.
    confidence: the chance, in (0, 1), of having drawn a sample of inliers
        alone at which the draws stop.
    iterations: samples drawn at most.
    seed: the draws' seed, 0 to 2**64 - 1.

Returns
    (R, t, inliers): R a 3 x 3 rotation and t a unit 3-vector with
    x1 = R x0 + t for a point x0 of the first camera's frame, both None when
    there are fewer than five matches or no essential matrix; inliers an n-array
    of bool, the essential matrix's inliers.

Raises
    ValueError: arrays of the wrong shape, of complex numbers or not finite,
        points0 and points1 of different lengths, a camera matrix that is not
        upper triangular with positive focal lengths and 1 in its last entry,
        or a bad threshold, confidence or iterations.
)");
}

}  // namespace features
