// Convolve2D on the detector's workload: an 800 x 640 single-band float image.
#include <benchmark/benchmark.h>

#include <random>

#include "imagelib/convolve.h"

using namespace features;

namespace {

// Times two kernels through one shared runner on a seeded random image, so both convolve the same
// pixels. The image is filled before the loop, and the destination is kept from one iteration to
// the next.
CFloat32Image BenchImage() {
    CFloat32Image image(800, 640, 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int y = 0; y < 640; y++)
        for (int x = 0; x < 800; x++) image.Sample(x, y, 0) = value(rng);
    return image;
}

void RunConvolve(benchmark::State& state, const CFloat32Image& kernel) {
    CFloat32Image src = BenchImage(), dst;
    for (auto _ : state) {
        Convolve2D(src, dst, kernel);
        benchmark::DoNotOptimize(dst.firstPixel);
        // Makes the compiler treat the destination's pixels as read, so their writes are not
        // dropped.
        benchmark::ClobberMemory();
    }
    // One iteration counts as 512,000 pixels.
    state.SetItemsProcessed(state.iterations() * 800 * 640);
}

void BM_Convolve2D_Gauss7x7_800x640(benchmark::State& state) { RunConvolve(state, KernelGauss7x7); }
void BM_Convolve2D_SobelX_800x640(benchmark::State& state) { RunConvolve(state, KernelSobelX); }

}  // namespace

BENCHMARK(BM_Convolve2D_Gauss7x7_800x640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolve2D_SobelX_800x640)->Unit(benchmark::kMillisecond);
