// The decoded picture's bytes turned into the floats the detectors read (byte / 255), alone, on
// each vector path: the rows of a graf-sized picture, 800 x 640 pixels of three bytes. Named
// BytesToFloats/<path>.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "bench/benchInputs.h"
#include "engine/pixels/internal/byteFloats.h"
#include "support/simdPath.h"

using namespace features;

namespace {

constexpr std::size_t kRowBytes = 800 * 3;
constexpr int kRows = 640;

void convertRows(benchmark::State& state) {
    std::mt19937 random(3);
    std::vector<unsigned char> bytes(kRowBytes * kRows);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    std::vector<float> row(kRowBytes);
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) bytesToFloats(bytes.data() + y * kRowBytes, row.data(), kRowBytes);
        benchmark::DoNotOptimize(row.data());
    }
}

const bool registered = [] {
    for (SimdPath path : {SimdPath::plain, SimdPath::avx2, SimdPath::avx512}) {
        benchmark::RegisterBenchmark(("BytesToFloats/" + std::string(simdPathName(path))).c_str(),
                                     [path](benchmark::State& state) { onSimdPath(state, path, convertRows); })
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
