// numpy archives of a matcher's matches: whatever the zip and .npy bytes hold, the reader either
// gives keypoints and matches that agree or refuses with one line, and never reads past them.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/features/npyArray.h"
#include "engine/features/npzMatches.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeScratch("m.npz", data, size);
    GivenMatches read;
    std::string problem;
    if (!readNpzMatches(path, read, problem)) {
        if (problem.empty() || problem.find('\n') != std::string::npos || !read.matches.empty()) abort();
        return 0;
    }
    const std::size_t n = read.keypoints0.size() / 2, m = read.keypoints1.size() / 2;
    if (!read.hasMatches || read.keypoints0.size() % 2 || read.keypoints1.size() % 2 || read.matches.size() != n ||
        n > kMaxArchiveKeypoints || m > kMaxArchiveKeypoints || (!read.confidence.empty() && read.confidence.size() != n))
        abort();
    for (double v : read.keypoints0)
        if (!std::isfinite(v)) abort();
    for (double v : read.keypoints1)
        if (!std::isfinite(v)) abort();
    for (double v : read.confidence)
        if (!std::isfinite(v)) abort();
    for (long index : read.matches)
        if (index < -1 || index >= static_cast<long>(m)) abort();
    // The .npy parser alone, on the same bytes.
    NpyMatrix array;
    if (parseNpyArray(std::string(reinterpret_cast<const char*>(data), size), array, problem)) {
        std::vector<double> row(array.columns);
        for (std::size_t r = 0; r < array.rows; ++r) array.widenRow(r, 0, array.columns, row.data());
        long value;
        if (!array.floats())
            for (std::size_t k = 0; k < array.rows * array.columns; ++k) array.integerAt(k, value);
    }
    return 0;
}
