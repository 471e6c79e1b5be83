// numpy archives of learned detectors' features: whatever the zip and .npy bytes hold, the reader
// either gives arrays whose shapes agree or refuses with a reason, and never reads past them.
#include <cmath>
#include <cstdlib>

#include "engine/features/npzFeatures.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeScratch("f.npz", data, size);
    NpzFeatures read;
    std::string problem;
    if (!readNpzFeatures(path, read, problem)) {
        if (problem.empty()) abort();
        return 0;
    }
    const NpyMatrix& k = read.keypoints;
    const NpyMatrix& d = read.descriptors;
    if (k.columns < 2 || k.rows != d.rows || k.values.size() != k.rows * k.columns ||
        d.values.size() != d.rows * d.columns)
        abort();
    const FeatureList list = npzFeatureList(read);
    if (list.size() != k.rows) abort();
    for (const Feature& feature : list)
        if (feature.descriptor.size() != d.columns) abort();
    // The .npy parser alone, on the same bytes.
    NpyMatrix matrix;
    if (parseNpyMatrix(std::string(reinterpret_cast<const char*>(data), size), matrix, problem) &&
        matrix.values.size() != matrix.rows * matrix.columns)
        abort();
    return 0;
}
