// The matching loop on one thread and on two, on the widest instruction set: 5000 SIFT-sized
// descriptors against 5000, and 2000 Harris-sized against 2000, both match types. Wall-clock
// time, since the work is spread over threads, and the CPU time of the whole process, which shows
// what the split costs in work whether or not other programs leave both cores free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "engine/matching.h"

namespace {

FeatureList randomList(int count, int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> gray(0.0, 1.0);
    std::uniform_int_distribution<int> bin(0, 127);
    FeatureList list(count);
    for (int k = 0; k < count; ++k) {
        list[k].id = k + 1;
        list[k].descriptor.resize(length);
        for (double& v : list[k].descriptor) v = length == 128 ? bin(random) : gray(random);
    }
    return list;
}

void matchOnThreads(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int matchType = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
    const FeatureList first = randomList(count, length, 1);
    const FeatureList second = randomList(count, length, 2);
    setenv("FEATURES_THREADS", std::to_string(threads).c_str(), 1);
    FeatureMatchList matches;
    double total = 0.0;
    for (auto _ : state) {
        if (matchType == 1) {
            nearestNeighborMatch(first, second, matches, total);
        } else {
            ratioMatch(first, second, matches, total);
        }
        benchmark::DoNotOptimize(total);
    }
    unsetenv("FEATURES_THREADS");
    state.SetLabel("threads" + std::to_string(threads));
}

void cases(benchmark::internal::Benchmark* b) {
    for (int type : {1, 2}) {
        for (int threads : {1, 2}) {
            b->Args({128, 5000, type, threads});
            b->Args({25, 2000, type, threads});
        }
    }
}

BENCHMARK(matchOnThreads)
    ->Name("MatchThreads")
    ->ArgNames({"length", "count", "type", "threads"})
    ->Apply(cases)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
