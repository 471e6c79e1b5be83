// Relative pose estimation, ours (RANSAC over our five-point solver, then the pose of the best
// decomposition) against OpenCV's findEssentialMat (RANSAC, the same threshold, confidence and
// budget) and recoverPose, called as the field's evaluation scripts call them: normalised points,
// an identity camera, the pose of the essential matrix with most points in front. The same 200
// synthetic scenes for both: points in a box seen by two cameras, 2000 matches, 40 % wrong,
// 0.5 px noise. Each round times both sides one after the other; the counters give the median
// ratio of the rounds with its spread, and both sides' pose AUC at 5, 10 and 20 degrees.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/evaluate/errorRecall.h"
#include "engine/geometry/cameraMatrix.h"
#include "engine/geometry/essentialEstimation.h"
#include "engine/geometry/poseAccuracy.h"
#include "tests/twoViewScene.h"

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

using namespace features;

namespace {

constexpr int kPairs = 200;
constexpr double kThresholdPixels = 0.5;
constexpr double kConfidence = 0.99999;
constexpr int kIterations = 2000;

struct BenchPair {
    std::vector<PointMatch> normalised;
    RelativePose truth;
    double threshold = 0.0;  // normalised
};

const std::vector<BenchPair>& pairs() {
    static const std::vector<BenchPair> made = [] {
        std::vector<BenchPair> list;
        for (int p = 0; p < kPairs; ++p) {
            testutil::SceneShape shape;
            shape.matches = 2000;
            shape.outlierShare = 0.4;
            shape.noisePixels = 0.5;
            shape.turnDegrees = 5.0 + 20.0 * (p % 10) / 9.0;
            const testutil::TwoViewScene scene = testutil::makeTwoViewScene(1000 + p, shape);
            BenchPair pair;
            pair.normalised = normalisedMatches(scene.pixels, scene.K0, scene.K1);
            pair.truth = scene.truth;
            pair.threshold = kThresholdPixels / meanFocalLength(scene.K0, scene.K1);
            list.push_back(pair);
        }
        return list;
    }();
    return made;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double ours(std::vector<double>& errors) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<BenchPair>& list = pairs();
    for (std::size_t p = 0; p < list.size(); ++p) {
        PoseSettings settings;
        settings.threshold = list[p].threshold;
        settings.confidence = kConfidence;
        settings.iterations = kIterations;
        settings.seed = p;
        const PoseEstimate estimate = estimatePose(list[p].normalised, settings);
        errors[p] = poseAccuracy(estimate, list[p].truth, {}).poseError;
    }
    return seconds(start);
}

void reportAuc(benchmark::State& state, const char* side, const std::vector<double>& errors) {
    for (int threshold : {5, 10, 20})
        state.counters[std::string(side) + "_auc" + std::to_string(threshold)] = errorRecallArea(errors, threshold);
}

void BM_EstimatePose(benchmark::State& state) {
    std::vector<double> errors(pairs().size());
    for (auto _ : state) {
        state.SetIterationTime(ours(errors));
        benchmark::DoNotOptimize(errors.data());
    }
    reportAuc(state, "ours", errors);
}
BENCHMARK(BM_EstimatePose)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef FEATURES_BENCH_OPENCV
double theirs(const std::vector<std::vector<cv::Point2d>>& first, const std::vector<std::vector<cv::Point2d>>& second,
              std::vector<double>& errors) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<BenchPair>& list = pairs();
    const cv::Mat identity = cv::Mat::eye(3, 3, CV_64F);
    for (std::size_t p = 0; p < list.size(); ++p) {
        cv::Mat mask;
        const cv::Mat E = cv::findEssentialMat(first[p], second[p], identity, cv::RANSAC, kConfidence,
                                               list[p].threshold, kIterations, mask);
        PoseEstimate estimate;
        int best = 0;
        for (int k = 0; k + 3 <= E.rows; k += 3) {
            cv::Mat R, t, used = mask.clone();
            const int count = cv::recoverPose(E.rowRange(k, k + 3), first[p], second[p], identity, R, t, 1e9, used);
            if (count <= best) continue;
            best = count;
            estimate.found = true;
            for (int i = 0; i < 9; ++i) estimate.R[i] = R.at<double>(i / 3, i % 3);
            for (int i = 0; i < 3; ++i) estimate.t[i] = t.at<double>(i, 0);
        }
        errors[p] = poseAccuracy(estimate, list[p].truth, {}).poseError;
    }
    return seconds(start);
}

// Both sides in each round, so that the ratio of a round compares like with like.
void BM_EstimatePoseAgainstOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::vector<BenchPair>& list = pairs();
    std::vector<std::vector<cv::Point2d>> first(list.size()), second(list.size());
    for (std::size_t p = 0; p < list.size(); ++p)
        for (const PointMatch& m : list[p].normalised) {
            first[p].emplace_back(m.firstX, m.firstY);
            second[p].emplace_back(m.secondX, m.secondY);
        }
    std::vector<double> ourErrors(list.size()), theirErrors(list.size()), ratios;
    for (auto _ : state) {
        cv::setRNGSeed(1);
        const double theirTime = theirs(first, second, theirErrors);
        const double ourTime = ours(ourErrors);
        ratios.push_back(ourTime / theirTime);
        state.SetIterationTime(ourTime + theirTime);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    reportAuc(state, "ours", ourErrors);
    reportAuc(state, "opencv", theirErrors);
}
BENCHMARK(BM_EstimatePoseAgainstOpenCv)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
