// Judging 2000 matches: correctness flags, the 102-threshold ROC sweep and its area.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/evaluate/matchRoc.h"

using namespace features;

namespace {

void BM_EvaluateMatches(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(3);
    std::uniform_int_distribution<int> position(0, 799);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    FeatureList first(count), second(count);
    FeatureMatchList matches(count);
    for (int k = 0; k < count; ++k) {
        first[k].id = second[k].id = k + 1;
        first[k].x = position(random);
        first[k].y = position(random);
        // Three matches in four follow the shift of 2 exactly. Those with k = 0, 4, 8 and so on
        // land 20 pixels further right, so 500 of 2000 are displaced.
        second[k].x = first[k].x + 2 + (k % 4 == 0 ? 20 : 0);
        second[k].y = first[k].y;
        matches[k].id1 = k + 1;
        matches[k].id2 = k + 1;
        matches[k].score = score(random);
    }
    Homography H;
    // The nine values run row by row, so h[2] is the x translation, equal to the shift given to
    // the second list.
    H.h[2] = 2.0;
    for (auto _ : state) {
        std::vector<bool> flags;
        double largest = 0.0;
        markCorrectMatches(first, second, matches, H, flags, 5.0, largest);
        // Needs markCorrectMatches first: the flags and the largest value it leaves feed the curve
        // and its thresholds.
        std::vector<ROCPoint> curve = buildRocCurve(matches, flags, rocThresholds(largest));
        benchmark::DoNotOptimize(areaUnderCurve(curve));
    }
}

}  // namespace

BENCHMARK(BM_EvaluateMatches)->Arg(2000)->Unit(benchmark::kMicrosecond);
