// The Harris detector's two heaviest row steps alone, on each vector path: the Sobel gradients
// and the corner strength's window sums, over 640 rows of 800 columns (graf's size), so that a
// change to one step is measured without the rest of the detector. Named HarrisSteps/<step>/<path>.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "bench/benchInputs.h"
#include "engine/detect/internal/harrisRows.h"
#include "support/simdPath.h"

using namespace features;

namespace {

constexpr int kWidth = 800;
constexpr int kRows = 640;

std::vector<float> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> values(count);
    for (float& v : values) v = unit(random);
    return values;
}

void gradientRows(benchmark::State& state) {
    const HarrisRowKernels& kernels = harrisRowKernels(activeSimdPath());
    const std::size_t stride = kGrayPadLeft + kWidth + kGrayPadRight;
    const std::vector<float> gray = randomValues(3 * stride, 1);
    const float* rows[3] = {gray.data() + kGrayPadLeft, gray.data() + stride + kGrayPadLeft,
                            gray.data() + 2 * stride + kGrayPadLeft};
    std::vector<double> gx(kGradientPadLeft + kWidth + kGradientPadRight);
    std::vector<double> gy(gx.size());
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row)
            kernels.gradients(rows, gx.data() + kGradientPadLeft, gy.data() + kGradientPadLeft, kWidth,
                              harrisWeights());
        benchmark::DoNotOptimize(gx.data());
        benchmark::DoNotOptimize(gy.data());
    }
}

void strengthRows(benchmark::State& state) {
    const HarrisRowKernels& kernels = harrisRowKernels(activeSimdPath());
    const std::size_t length = static_cast<std::size_t>(strengthSumsLength(kWidth));
    std::vector<double> gradients(2 * (kGradientPadLeft + length + kGradientPadRight));
    const std::vector<float> values = randomValues(gradients.size(), 2);
    for (std::size_t k = 0; k < gradients.size(); ++k) gradients[k] = values[k] - 0.5f;
    const double* gx = gradients.data() + kGradientPadLeft;
    const double* gy = gx + length + kGradientPadRight + kGradientPadLeft;
    // Five rows of running sums taken in turn, as the detector's ring takes them: sums[0] is the
    // newest output row, sums[4] the oldest, whose slot the next step starts again.
    std::vector<double> sums(5 * 3 * length, 0.0);
    std::vector<float> out(length);
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            StrengthSums ring[5];
            for (int k = 0; k < 5; ++k) {
                double* a = sums.data() + 3 * length * static_cast<std::size_t>((row + 5 - k) % 5);
                ring[k] = StrengthSums{a, a + length, a + 2 * length};
            }
            kernels.strengthStep(gx, gy, ring, out.data(), kWidth, harrisWeights());
        }
        benchmark::DoNotOptimize(out.data());
    }
}

const bool registered = [] {
    for (SimdPath path : {SimdPath::plain, SimdPath::avx2, SimdPath::avx512}) {
        const std::string name = simdPathName(path);
        benchmark::RegisterBenchmark(("HarrisSteps/gradients/" + name).c_str(), [path](benchmark::State& state) {
            onSimdPath(state, path, gradientRows);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("HarrisSteps/strength/" + name).c_str(), [path](benchmark::State& state) {
            onSimdPath(state, path, strengthRows);
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
