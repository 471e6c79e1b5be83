// What the benchmarks run on: the photo of the detector benchmarks, graf img1 (800 x 640) from the
// public data or the shipped coffee photo (600 x 400) when the public data is absent, and the same
// as OpenCV reads it; random descriptor lists for matching.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "engine/features/feature.h"
#include "imagelib/image.h"
#include "support/simdPath.h"

class Fl_Image;

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

// Loaded once, before any timing.
const features::CFloat32Image& benchPhoto();
// The same photo as the toolkit decodes it, 8-bit red, green and blue: what the commands detect on.
const Fl_Image& benchPicture();
// "graf_img1" or "coffee_img1", for benchmark names.
const char* benchPhotoName();

// The folder of the public data sets: $FEATURES_PUBLIC_DATA, or shared/data beside the checkout
// when that is unset or empty.
std::string publicDataFolder();

// The features of one view (1 to 6) of the photo's set (graf, or coffee when the public data is
// absent) found by a detector (2 Harris, 3 oriented patches).
features::FeatureList benchViewFeatures(int view, int featureType);

// count features numbered from 1 with random descriptors: integers 0..127 for length 128 (as SIFT
// keys hold), values in [0, 1) otherwise.
features::FeatureList randomFeatureList(int count, int length, unsigned seed);

// Runs a benchmark body on one vector path, restoring the program's choice afterwards; skipped
// where the processor cannot run the path.
template <class Body>
void onSimdPath(benchmark::State& state, features::SimdPath path, Body body) {
    features::ScopedSimdPath onPath(path);
    if (!onPath.chosen()) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    body(state);
}

#ifdef FEATURES_BENCH_OPENCV
// The 8-bit blue-green-red picture OpenCV would read from the file, made from ours.
cv::Mat benchPhotoAsBgr();
#endif
