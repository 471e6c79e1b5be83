// numpy's .npy array files, as the evaluation scripts of learned detectors write them one per
// array inside an .npz archive: a header naming the element type, the order and the shape, then
// the elements.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace features {

// A two-dimensional array, its elements widened to double in row order.
struct NpyMatrix {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;  // rows * columns
    bool bytes = false;          // stored as unsigned bytes (uint8)
};

// Reads little-endian float32, float64 or uint8 arrays of two dimensions in C order. False with a
// one-line reason (without the file's name) for anything else: another magic, version, type,
// order or number of dimensions, a header that does not parse, or fewer or more element bytes
// than the shape declares.
bool parseNpyMatrix(const std::string& bytes, NpyMatrix& matrix, std::string& problem);

}  // namespace features
