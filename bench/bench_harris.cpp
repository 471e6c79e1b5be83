// The Harris detector on a real 800 x 640 photo (the coffee photo, 600 x 400, when the shared
// data is absent), with and without writing its two diagnostic images.
#include <FL/Fl_Shared_Image.H>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/detection.h"
#include "engine/harris.h"
#include "engine/prepare.h"
#include "imagelib/convert.h"

namespace {

// Times Harris detection and its corner-strength step on one photo, which is loaded on the first
// call and then shared through a function static. The benchmarks do their work in the state loop,
// then attach the picture's size and a feature count as counters. The variant that writes images
// works inside a temporary directory, which it leaves and deletes at the end.
const CFloat32Image& photo() {
    static CFloat32Image image = [] {
        fl_register_images();
        CFloat32Image loaded;
        std::string path = std::string(SHARED_DATA_DIR) + "/oxford/graf/img1.ppm";
        if (access(path.c_str(), R_OK) != 0) path = std::string(REPO_DATA_DIR) + "/coffee/img1.ppm";
        if (!loadFeatureImage(path.c_str(), loaded)) std::abort();
        return loaded;
    }();
    return image;
}

void setPhotoCounters(benchmark::State& state, size_t features) {
    const ImageShape shape = photo().Shape();
    state.counters["width"] = shape.width;
    state.counters["height"] = shape.height;
    state.counters["features"] = static_cast<double>(features);
}

void BM_HarrisDetector(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        // A fresh list per iteration keeps one detection's results out of the next.
        FeatureList features;
        detectHarrisFeatures(photo(), features, false);
        count = features.size();
        benchmark::DoNotOptimize(features.data());
    }
    setPhotoCounters(state, count);
}
BENCHMARK(BM_HarrisDetector)->Unit(benchmark::kMillisecond);

// Writes harris.tga and harrisMax.tga into a scratch folder.
void BM_HarrisDetectorWithFiles(benchmark::State& state) {
    // mkdtemp overwrites the X characters in place, so the name has to be a writable array.
    char folder[] = "/tmp/bench-harris-XXXXXX";
    char previous[4096];
    // The image names are relative, so the process moves into the folder, saving the old directory
    // first for the way back.
    if (!mkdtemp(folder) || !getcwd(previous, sizeof previous) || chdir(folder) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    size_t count = 0;
    for (auto _ : state) {
        FeatureList features;
        detectHarrisFeatures(photo(), features, true);
        count = features.size();
    }
    setPhotoCounters(state, count);
    // rmdir removes only an empty directory, so both images are deleted first.
    remove("harris.tga");
    remove("harrisMax.tga");
    if (chdir(previous) != 0) state.SkipWithError("could not go back");
    rmdir(folder);
}
BENCHMARK(BM_HarrisDetectorWithFiles)->Unit(benchmark::kMillisecond);

// The corner-strength plane alone (Sobel gradients and the 5 x 5 structure tensor).
void BM_CornerStrength(benchmark::State& state) {
    // Converted before the loop, so only the strength computation is timed.
    CFloat32Image gray = ConvertToGray(photo());
    const ImageShape shape = gray.Shape();
    CFloat32Image strength(shape.width, shape.height, 1);
    for (auto _ : state) computeCornerStrength(gray, strength);
    setPhotoCounters(state, 0);
}
BENCHMARK(BM_CornerStrength)->Unit(benchmark::kMillisecond);

}  // namespace
