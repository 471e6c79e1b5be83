// Oriented patch detection and description of an 800 x 640 photo (graf img1; the coffee photo
// when the public data is absent) beside OpenCV's SIFT detectAndCompute on the same picture,
// one thread each. Named OrientedPatches/<photo>/ours and .../opencv_sift so that their ratio
// can be taken.
#include <benchmark/benchmark.h>

#include <FL/Fl_Shared_Image.H>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchInputs.h"
#include "engine/detect/orientedPatches.h"
#include "support/simdPath.h"

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

using namespace features;

namespace {

void runOrientedPatches(benchmark::State& state, const OrientedPatchSettings& settings) {
    const CFloat32Image& image = benchPhoto();
    size_t count = 0;
    for (auto _ : state) {
        FeatureList features;
        detectOrientedPatches(image, features, settings);
        count = features.size();
        benchmark::DoNotOptimize(features.data());
    }
    state.counters["features"] = static_cast<double>(count);
}

void BM_OrientedPatchesOurs(benchmark::State& state) { runOrientedPatches(state, OrientedPatchSettings()); }

// A square window: what measuring each blob's shape costs.
void BM_OrientedPatchesOursSquare(benchmark::State& state) {
    OrientedPatchSettings settings;
    settings.shape.rounds = 0;
    runOrientedPatches(state, settings);
}

// Harris corners on every level instead of blobs, the detector before blobs.
void BM_OrientedPatchesOursCorners(benchmark::State& state) { runOrientedPatches(state, orientedCornerSettings()); }

// The same on one given path, restoring the program's choice afterwards.
void BM_OrientedPatchesOursOnPath(benchmark::State& state, SimdPath path) {
    onSimdPath(state, path, BM_OrientedPatchesOurs);
}

#ifdef FEATURES_BENCH_OPENCV
// Stock SIFT as the library makes it, on the colour picture (it converts to gray itself).
void BM_OrientedPatchesOpenCvSift(benchmark::State& state) {
    const cv::Mat bgr = benchPhotoAsBgr();
    cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    size_t count = 0;
    for (auto _ : state) {
        std::vector<cv::KeyPoint> keys;
        cv::Mat descriptors;
        sift->detectAndCompute(bgr, cv::noArray(), keys, descriptors);
        count = keys.size();
        benchmark::DoNotOptimize(descriptors.data);
    }
    state.counters["features"] = static_cast<double>(count);
}
#endif

const bool registered = [] {
    const std::string prefix = std::string("OrientedPatches/") + benchPhotoName() + "/";
    benchmark::RegisterBenchmark((prefix + "ours").c_str(), BM_OrientedPatchesOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "ours_square").c_str(), BM_OrientedPatchesOursSquare)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "ours_corners").c_str(), BM_OrientedPatchesOursCorners)
        ->Unit(benchmark::kMillisecond);
    for (SimdPath path : {SimdPath::plain, SimdPath::avx2, SimdPath::avx512}) {
        benchmark::RegisterBenchmark((prefix + "ours_" + simdPathName(path)).c_str(), BM_OrientedPatchesOursOnPath,
                                     path)
            ->Unit(benchmark::kMillisecond);
    }
#ifdef FEATURES_BENCH_OPENCV
    benchmark::RegisterBenchmark((prefix + "opencv_sift").c_str(), BM_OrientedPatchesOpenCvSift)
        ->Unit(benchmark::kMillisecond);
#endif
    return true;
}();

}  // namespace
