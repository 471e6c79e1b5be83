// numpy's .npy array files, as the evaluation scripts of learned detectors write them one per
// array inside an .npz archive: a header naming the element type, the order and the shape, then
// the elements.
#pragma once

#include <cstddef>
#include <string>

namespace features {

// A two-dimensional array as its file holds it, the elements read in the type they were stored
// in (so that bytes stay bytes, an eighth of their size as doubles) and widened on demand.
struct NpyMatrix {
    enum class Type { float32, float64, uint8 };
    std::size_t rows = 0;
    std::size_t columns = 0;
    Type type = Type::float64;
    std::string file;       // the whole .npy, header included
    std::size_t start = 0;  // where the elements begin in it, rows * columns of them in row order

    bool bytes() const { return type == Type::uint8; }
    // Elements [first, first + count) of `row`, each converted to double exactly.
    void widenRow(std::size_t row, std::size_t first, std::size_t count, double* to) const;
};

// Reads little-endian float32, float64 or uint8 arrays of two dimensions in C order, keeping
// `bytes` as the matrix's file. False with a one-line reason (without the file's name) for
// anything else: another magic, version, type, order or number of dimensions, a header that does
// not parse, or fewer or more element bytes than the shape declares.
bool parseNpyMatrix(std::string bytes, NpyMatrix& matrix, std::string& problem);

}  // namespace features
