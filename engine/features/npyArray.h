// numpy's .npy array files, as the evaluation scripts of learned detectors write them one per
// array inside an .npz archive: a header naming the element type, the order and the shape, then
// the elements.
#pragma once

#include <cstddef>
#include <string>

namespace features {

// An array of one or two dimensions as its file holds it, the elements read in the type they were
// stored in (so that bytes stay bytes, an eighth of their size as doubles) and widened on demand.
// One dimension of n elements is n rows of one column.
struct NpyMatrix {
    enum class Type { float32, float64, uint8, int8, int16, int32, int64, uint16, uint32, uint64 };
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t dimensions = 2;
    Type type = Type::float64;
    std::string file;       // the whole .npy, header included
    std::size_t start = 0;  // where the elements begin in it, rows * columns of them in row order

    bool bytes() const { return type == Type::uint8; }
    bool floats() const { return type == Type::float32 || type == Type::float64; }
    // Elements [first, first + count) of `row`, each converted to double (exactly, but for
    // integers beyond 2^53).
    void widenRow(std::size_t row, std::size_t first, std::size_t count, double* to) const;
    // Element `index` in row order of an integer array; false when it is beyond a long's range.
    bool integerAt(std::size_t index, long& value) const;
};

// Reads little-endian float32, float64 or uint8 arrays of two dimensions in C order, keeping
// `bytes` as the matrix's file. False with a one-line reason (without the file's name) for
// anything else: another magic, version, type, order or number of dimensions, a header that does
// not parse, or fewer or more element bytes than the shape declares.
bool parseNpyMatrix(std::string bytes, NpyMatrix& matrix, std::string& problem);

// The same for arrays of one or two dimensions of little-endian floats (float32, float64) or
// integers of any width, signed or not (int8 ... int64, uint8 ... uint64).
bool parseNpyArray(std::string bytes, NpyMatrix& matrix, std::string& problem);

}  // namespace features
