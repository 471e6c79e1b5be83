// The matching loop on one thread and on two, on the widest instruction set: 5000 SIFT-sized
// descriptors against 5000, and 2000 Harris-sized against 2000, both match types; and the Harris
// features of views 1 and 4 of the benchmarks' set, whose norms spread (random ones hardly do). Wall-clock
// time, since the work is spread over threads, and the CPU time of the whole process, which shows
// what the split costs in work whether or not other programs leave both cores free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "bench/benchInputs.h"
#include "engine/match/matching.h"

using namespace features;

namespace {

void matchListsOnThreads(benchmark::State& state, const FeatureList& first, const FeatureList& second, int matchType,
                         int threads) {
    const char* before = std::getenv("FEATURES_THREADS");
    const std::string previous = before ? before : "";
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
    // The other benchmarks run on the thread count set up for all (bench/benchSetup.cpp).
    if (before) {
        setenv("FEATURES_THREADS", previous.c_str(), 1);
    } else {
        unsetenv("FEATURES_THREADS");
    }
}

void matchOnThreads(benchmark::State& state, int length, int count, int matchType, int threads) {
    matchListsOnThreads(state, randomFeatureList(count, length, 1), randomFeatureList(count, length, 2), matchType,
                        threads);
}

void matchHarrisOnThreads(benchmark::State& state, int matchType, int threads) {
    static const FeatureList first = benchViewFeatures(1, 2);
    static const FeatureList second = benchViewFeatures(4, 2);
    matchListsOnThreads(state, first, second, matchType, threads);
}

const bool registered = [] {
    for (int matchType : {1, 2}) {
        for (auto [length, count] : {std::pair<int, int>{128, 5000}, {25, 2000}}) {
            for (int threads : {1, 2}) {
                const std::string name = "MatchThreads/" + std::to_string(length) + "x" + std::to_string(count) +
                                         "/type" + std::to_string(matchType) + "/threads" + std::to_string(threads);
                benchmark::RegisterBenchmark(name.c_str(), matchOnThreads, length, count, matchType, threads)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    for (int matchType : {1, 2}) {
        for (int threads : {1, 2}) {
            const std::string name = std::string("MatchThreads/harris_") + benchPhotoName() + "_img4/type" +
                                     std::to_string(matchType) + "/threads" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), matchHarrisOnThreads, matchType, threads)
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
