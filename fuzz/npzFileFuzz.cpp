// numpy archives of learned detectors' features: whatever the zip and .npy bytes hold, the reader
// either gives arrays whose shapes agree or refuses with a reason, and never reads past them.
#include <cmath>
#include <cstdlib>
#include <vector>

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
    if (k.columns < 2 || k.rows != d.rows || k.bytes() || k.rows > kMaxNpzFeatures ||
        (d.columns != 0 && d.rows > kMaxNpzDescriptorValues / d.columns))
        abort();
    const FeatureList list = npzFeatureList(read);
    if (list.size() != k.rows) abort();
    for (const Feature& feature : list)
        if (feature.descriptor.size() != d.columns || !std::isfinite(feature.preciseX) ||
            !std::isfinite(feature.preciseY))
            abort();
    // The .npy parser alone, on the same bytes.
    NpyMatrix matrix;
    if (parseNpyMatrix(std::string(reinterpret_cast<const char*>(data), size), matrix, problem)) {
        const std::size_t itemBytes = matrix.type == NpyMatrix::Type::float64   ? 8
                                      : matrix.type == NpyMatrix::Type::float32 ? 4
                                                                                : 1;
        if (matrix.file.size() - matrix.start != matrix.rows * matrix.columns * itemBytes) abort();
        std::vector<double> row(matrix.columns);
        for (std::size_t r = 0; r < matrix.rows; ++r) matrix.widenRow(r, 0, matrix.columns, row.data());
    }
    return 0;
}
