// Matching 2000 features against 2000, with Harris-sized (25) and SIFT-sized (128) descriptors.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "engine/matching.h"

namespace {

// Builds two seeded random descriptor lists before timing and matches one against the other in the
// state loop. The registered argument pairs choose the descriptor length and the match type, and
// the result is reported as a rate of descriptor pairs.
FeatureList randomList(int count, int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    FeatureList list(count);
    for (int k = 0; k < count; ++k) {
        list[k].id = k + 1;
        list[k].descriptor.resize(length);
        for (double& v : list[k].descriptor) v = value(random);
    }
    return list;
}

// args: descriptor length, match type
void BM_MatchFeatures(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int matchType = static_cast<int>(state.range(1));
    // Different seeds keep the two lists from being identical, yet repeat them from run to run.
    const FeatureList first = randomList(2000, length, 1);
    const FeatureList second = randomList(2000, length, 2);
    FeatureMatchList matches;
    double total = 0.0;
    for (auto _ : state) {
        matchFeatures(first, second, matches, total, matchType);
        benchmark::DoNotOptimize(total);
    }
    fflush(stdout);
    // The library multiplies this value by the iterations and divides by the time, so one
    // iteration counts as 4,000,000 pairs.
    state.counters["pairs/s"] = benchmark::Counter(2000.0 * 2000.0, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_MatchFeatures)
    ->ArgNames({"length", "type"})
    ->Args({25, 1})
    ->Args({25, 2})
    ->Args({128, 1})
    ->Args({128, 2})
    ->Unit(benchmark::kMillisecond);
