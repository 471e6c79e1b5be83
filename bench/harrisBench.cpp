// The Harris detector on a real 800 x 640 photo (the coffee photo, 600 x 400, when the public
// data is absent), with and without writing its two diagnostic images, on each vector path, and
// OpenCV's stock corner pipeline on the same picture when OpenCV is here. Ours and OpenCV's are
// named Harris/<photo>/ours... and Harris/<photo>/opencv so that their ratio can be taken.
#include <benchmark/benchmark.h>

#include <FL/Fl_Shared_Image.H>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchInputs.h"
#include "engine/detect/detection.h"
#include "engine/detect/internal/harris.h"
#include "imagelib/convert.h"
#include "support/simdPath.h"

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace features;

namespace {

void setPhotoCounters(benchmark::State& state, size_t features) {
    const ImageShape shape = benchPhoto().Shape();
    state.counters["width"] = shape.width;
    state.counters["height"] = shape.height;
    state.counters["features"] = static_cast<double>(features);
}

// The detector on rows read before timing: the float image's, or the decoded picture's.
void runDetectorOn(benchmark::State& state, const ImageRows& rows) {
    size_t count = 0;
    for (auto _ : state) {
        FeatureList features;
        detectHarrisFeatures(rows, features, false);
        count = features.size();
        benchmark::DoNotOptimize(features.data());
    }
    setPhotoCounters(state, count);
}

void runDetector(benchmark::State& state) { runDetectorOn(state, benchPhoto()); }

// The detector on the path the program picks.
void BM_HarrisOurs(benchmark::State& state) { runDetector(state); }

// The same on the decoded picture's 8-bit rows, as the commands detect and as OpenCV's side starts.
void BM_HarrisOursFromPicture(benchmark::State& state) { runDetectorOn(state, ImageRows(benchPicture())); }

// The detector on one given path, restoring the program's choice afterwards.
void BM_HarrisOursOnPath(benchmark::State& state, SimdPath path) { onSimdPath(state, path, runDetector); }

#ifdef FEATURES_BENCH_OPENCV
struct OpenCvPlanes {
    cv::Mat gray8, gray, blurred, response, dilated, maxima;
};

size_t openCvCorners(const cv::Mat& bgr, const cv::Mat& window, OpenCvPlanes& p, std::vector<cv::Point>& points) {
    cv::cvtColor(bgr, p.gray8, cv::COLOR_BGR2GRAY);
    p.gray8.convertTo(p.gray, CV_32F, 1.0 / 255.0);
    cv::GaussianBlur(p.gray, p.blurred, cv::Size(7, 7), 0);
    cv::cornerHarris(p.blurred, p.response, 5, 3, 0.04);
    cv::dilate(p.response, p.dilated, window);
    double largest = 0.0;
    cv::minMaxLoc(p.response, nullptr, &largest);
    p.maxima = (p.response == p.dilated) & (p.response > 0.01 * largest);
    cv::findNonZero(p.maxima, points);
    return points.size();
}

// Fresh planes every call, as a detector called once per picture has them (and as ours does).
void BM_HarrisOpenCv(benchmark::State& state) {
    const cv::Mat bgr = benchPhotoAsBgr();
    const cv::Mat window = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(6, 6));
    size_t count = 0;
    for (auto _ : state) {
        OpenCvPlanes planes;
        std::vector<cv::Point> points;
        count = openCvCorners(bgr, window, planes, points);
        benchmark::DoNotOptimize(points.data());
    }
    setPhotoCounters(state, count);
}

// The same with the planes kept from call to call, so no fresh memory is touched.
void BM_HarrisOpenCvReusingPlanes(benchmark::State& state) {
    const cv::Mat bgr = benchPhotoAsBgr();
    const cv::Mat window = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(6, 6));
    OpenCvPlanes planes;
    std::vector<cv::Point> points;
    size_t count = 0;
    for (auto _ : state) {
        count = openCvCorners(bgr, window, planes, points);
        benchmark::DoNotOptimize(points.data());
    }
    setPhotoCounters(state, count);
}
#endif

// Named after the photo actually used, so the ratio of ours to OpenCV's compares like with like.
const bool registered = [] {
    const std::string prefix = std::string("Harris/") + benchPhotoName() + "/";
    benchmark::RegisterBenchmark((prefix + "ours").c_str(), BM_HarrisOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "ours_from_picture").c_str(), BM_HarrisOursFromPicture)
        ->Unit(benchmark::kMillisecond);
    for (SimdPath path : {SimdPath::plain, SimdPath::avx2, SimdPath::avx512}) {
        benchmark::RegisterBenchmark((prefix + "ours_" + simdPathName(path)).c_str(), BM_HarrisOursOnPath, path)
            ->Unit(benchmark::kMillisecond);
    }
#ifdef FEATURES_BENCH_OPENCV
    benchmark::RegisterBenchmark((prefix + "opencv").c_str(), BM_HarrisOpenCv)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "opencv_reusing_planes").c_str(), BM_HarrisOpenCvReusingPlanes)
        ->Unit(benchmark::kMillisecond);
#endif
    return true;
}();

// Writes harris.tga and harrisMax.tga into a scratch folder.
void BM_HarrisDetectorWithFiles(benchmark::State& state) {
    char folder[] = "/tmp/bench-harris-XXXXXX";
    char previous[4096];
    if (!mkdtemp(folder) || !getcwd(previous, sizeof previous) || chdir(folder) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    size_t count = 0;
    for (auto _ : state) {
        FeatureList features;
        detectHarrisFeatures(benchPhoto(), features, true);
        count = features.size();
    }
    setPhotoCounters(state, count);
    remove("harris.tga");
    remove("harrisMax.tga");
    if (chdir(previous) != 0) state.SkipWithError("could not go back");
    rmdir(folder);
}
BENCHMARK(BM_HarrisDetectorWithFiles)->Unit(benchmark::kMillisecond);

// The corner-strength plane alone (Sobel gradients and the 5 x 5 structure tensor).
void BM_CornerStrength(benchmark::State& state) {
    CFloat32Image gray = ConvertToGray(benchPhoto());
    const ImageShape shape = gray.Shape();
    CFloat32Image strength(shape.width, shape.height, 1);
    for (auto _ : state) computeCornerStrength(gray, strength);
    setPhotoCounters(state, 0);
}
BENCHMARK(BM_CornerStrength)->Unit(benchmark::kMillisecond);

void BM_CornerStrengthOnPath(benchmark::State& state, SimdPath path) { onSimdPath(state, path, BM_CornerStrength); }
BENCHMARK_CAPTURE(BM_CornerStrengthOnPath, plain, SimdPath::plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CornerStrengthOnPath, avx2, SimdPath::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CornerStrengthOnPath, avx512, SimdPath::avx512)->Unit(benchmark::kMillisecond);

}  // namespace
