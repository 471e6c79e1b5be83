// Matching n features against n: Harris-sized (25 values, gray levels) and SIFT-sized (128
// values, small integers) descriptors, ours on every instruction set and OpenCV's brute-force
// matcher on the same descriptors as floats (match for type 1, knnMatch with k = 2 for type 2).
// Names end in /ours or /opencv so that bench/run.sh can pair them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/benchInputs.h"
#include "engine/match/matching.h"
#include "support/simdPath.h"

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

using namespace features;

namespace {

// Describes one workload, whose name becomes the common prefix of the benchmarks that run it.
// Registration happens during static initialization and walks the table of cases, adding our
// matcher on the active path, OpenCV's when it is built in, and our matcher on other supported
// paths. Both sides build their lists from the same seeds before timing, so they compare equal
// descriptors.
struct Case {
    int length, count, matchType;
    std::string name() const {
        return "Match/" + std::to_string(length) + "x" + std::to_string(count) + "/type" + std::to_string(matchType);
    }
};

const Case kCases[] = {{25, 2000, 1}, {25, 2000, 2}, {128, 2000, 1}, {128, 2000, 2}, {128, 5000, 1}, {128, 5000, 2}};

// One iteration compares count x count descriptors, so a case of 5000 counts as 25,000,000 pairs.
// The rate makes cases of different sizes comparable.
void setCounters(benchmark::State& state, const Case& c) {
    state.counters["pairs/s"] =
        benchmark::Counter(double(c.count) * c.count, benchmark::Counter::kIsIterationInvariantRate);
}

void matchOurs(benchmark::State& state, Case c, SimdPath path) {
    // Holds the chosen path until the function returns, so it has to outlive the timing loop.
    ScopedSimdPath onPath(path);
    if (!onPath.chosen()) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    const FeatureList first = randomFeatureList(c.count, c.length, 1);
    const FeatureList second = randomFeatureList(c.count, c.length, 2);
    FeatureMatchList matches;
    double total = 0.0;
    for (auto _ : state) {
        // Type 1 takes the nearest neighbor; the table's other type, 2, takes the ratio test.
        if (c.matchType == 1) {
            nearestNeighborMatch(first, second, matches, total);
        } else {
            ratioMatch(first, second, matches, total);
        }
        benchmark::DoNotOptimize(total);
    }
    setCounters(state, c);
}

#ifdef FEATURES_BENCH_OPENCV
// Packs one descriptor per row. The width comes from the first feature, so the list must not be
// empty and the other descriptors must be at least as long.
cv::Mat asFloatRows(const FeatureList& list) {
    cv::Mat rows(static_cast<int>(list.size()), static_cast<int>(list[0].descriptor.size()), CV_32F);
    for (int r = 0; r < rows.rows; ++r) {
        for (int k = 0; k < rows.cols; ++k) rows.at<float>(r, k) = static_cast<float>(list[r].descriptor[k]);
    }
    return rows;
}

void matchOpenCv(benchmark::State& state, Case c) {
    const cv::Mat first = asFloatRows(randomFeatureList(c.count, c.length, 1));
    const cv::Mat second = asFloatRows(randomFeatureList(c.count, c.length, 2));
    cv::BFMatcher matcher(cv::NORM_L2);
    for (auto _ : state) {
        if (c.matchType == 1) {
            std::vector<cv::DMatch> matches;
            matcher.match(first, second, matches);
            benchmark::DoNotOptimize(matches.data());
        } else {
            // Two neighbors are fetched per feature, the number a ratio test compares; the ratio
            // itself is not computed on this side.
            std::vector<std::vector<cv::DMatch>> matches;
            matcher.knnMatch(first, second, matches, 2);
            benchmark::DoNotOptimize(matches.data());
        }
    }
    setCounters(state, c);
}
#endif

const bool registered = [] {
    // Read once here and passed to each "/ours" benchmark, which then selects that path
    // explicitly.
    const SimdPath widest = activeSimdPath();
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((c.name() + "/ours").c_str(), matchOurs, c, widest)->Unit(benchmark::kMillisecond);
#ifdef FEATURES_BENCH_OPENCV
        benchmark::RegisterBenchmark((c.name() + "/opencv").c_str(), matchOpenCv, c)->Unit(benchmark::kMillisecond);
#endif
        for (SimdPath path : {SimdPath::avx2, SimdPath::plain}) {
            // The active path already runs as "/ours", so it is not registered twice. With avx512
            // active on a processor that supports all three, avx2 and plain are added; with avx2
            // active, only plain is.
            if (path == widest || !simdPathSupported(path)) continue;
            benchmark::RegisterBenchmark((c.name() + "/ours_" + simdPathName(path)).c_str(), matchOurs, c, path)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
