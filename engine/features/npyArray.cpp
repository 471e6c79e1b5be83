// The .npy header is a Python dict literal; only the three keys numpy writes are read.
#include "engine/features/npyArray.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace features {

namespace {

// The text after `key`: and its spaces, or npos when the key is absent.
std::size_t valueAfter(const std::string& header, const std::string& key) {
    // The quotes are part of the search, so a key matches only as a whole word.
    const std::size_t at = header.find("'" + key + "'");
    if (at == std::string::npos) return std::string::npos;
    std::size_t p = header.find(':', at);
    if (p == std::string::npos) return std::string::npos;
    // In {'descr': '<f8' the result for descr is 10, the opening quote of the value. It can equal
    // header.size() when nothing follows, so callers must not index with it unchecked.
    for (++p; p < header.size() && header[p] == ' '; ++p) {
    }
    return p;
}

// Appends the dimensions in order: (3, 128) gives 3 and 128, (5,) gives 5. An empty () succeeds
// with nothing appended, and parseNpy then refuses it by its number of dimensions.
bool parseShape(const std::string& header, std::vector<std::size_t>& shape) {
    std::size_t p = valueAfter(header, "shape");
    if (p == std::string::npos || p >= header.size() || header[p] != '(') return false;
    const std::size_t end = header.find(')', p);
    if (end == std::string::npos) return false;
    for (++p; p < end;) {
        while (p < end && (header[p] == ' ' || header[p] == ',')) ++p;
        // Reached after a trailing comma, as in (5,), where no further number follows.
        if (p == end) break;
        if (header[p] < '0' || header[p] > '9') return false;
        std::size_t value = 0;
        for (; p < end && header[p] >= '0' && header[p] <= '9'; ++p) {
            // Keeps value * 10 + 9 within size_t, so no digit can make the next line wrap round.
            if (value > (std::numeric_limits<std::size_t>::max() - 9) / 10) return false;
            value = value * 10 + static_cast<std::size_t>(header[p] - '0');
        }
        shape.push_back(value);
    }
    return true;
}

// Converts count consecutive elements stored as T, which must match the array's element type.
template <typename T>
void widen(const char* data, std::size_t count, double* to) {
    for (std::size_t k = 0; k < count; ++k) {
        T value;
        // Copied rather than read through a T pointer, because elements lie at an arbitrary offset
        // in a byte string and may not be aligned for T.
        std::memcpy(&value, data + k * sizeof(T), sizeof(T));
        to[k] = static_cast<double>(value);
    }
}

using Type = NpyMatrix::Type;

// Bytes per stored element. It is never 0, so parseNpy can divide by it.
std::size_t itemSize(Type type) {
    switch (type) {
        case Type::float64:
        case Type::int64:
        case Type::uint64:
            return 8;
        case Type::float32:
        case Type::int32:
        case Type::uint32:
            return 4;
        case Type::int16:
        case Type::uint16:
            return 2;
        case Type::uint8:
        case Type::int8:
            break;
    }
    return 1;
}

// The element types numpy names in `descr`, little-endian ('<') or, for single bytes, of no order
// ('|'), as numpy writes them on every machine it runs on.
struct Descr {
    const char* code;
    Type type;
};
// These lists decide what each parser accepts. A new type also needs its size in itemSize and a
// case in widenRow, and in integerAt if it is an integer.
constexpr Descr kMatrixTypes[] = {{"f4", Type::float32}, {"f8", Type::float64}, {"u1", Type::uint8}};
constexpr Descr kArrayTypes[] = {
    {"f4", Type::float32}, {"f8", Type::float64}, {"u1", Type::uint8},  {"i1", Type::int8},   {"i2", Type::int16},
    {"i4", Type::int32},   {"i8", Type::int64},   {"u2", Type::uint16}, {"u4", Type::uint32}, {"u8", Type::uint64}};

// Here `at` is the position of the value's opening quote, and the five characters compared include
// both quotes, as in '<f4'. Big-endian '>f4' therefore matches nothing, and '|' is accepted for
// one-byte types only. `type` is set only on success.
template <std::size_t N>
bool typeNamed(const std::string& header, std::size_t at, const Descr (&types)[N], Type& type) {
    for (const Descr& d : types) {
        const bool single = itemSize(d.type) == 1;
        if (header.compare(at, 5, std::string("'<") + d.code + "'") == 0 ||
            (single && header.compare(at, 5, std::string("'|") + d.code + "'") == 0)) {
            type = d.type;
            return true;
        }
    }
    return false;
}

// Signed types skip the range test. With a 64-bit long, a uint64 of 2^63 is refused and `value`
// stays as it was.
template <typename T>
bool integerIn(const char* at, long& value) {
    T stored;
    std::memcpy(&stored, at, sizeof(T));
    if constexpr (std::is_unsigned<T>::value) {
        if (static_cast<unsigned long long>(stored) > static_cast<unsigned long long>(std::numeric_limits<long>::max()))
            return false;
    }
    value = static_cast<long>(stored);
    return true;
}

// Both parsers: `wide` takes every type of kArrayTypes and one dimension too.
bool parseNpy(std::string bytes, bool wide, NpyMatrix& matrix, std::string& problem) {
    // Cleared first, so any failure below leaves an empty matrix instead of an earlier array.
    matrix = NpyMatrix();
    // Ten bytes cover the magic, the two version bytes and the two-byte length of version 1, so
    // indices up to 9 are valid below.
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) {
        problem = "not a numpy array";
        return false;
    }
    const unsigned char major = static_cast<unsigned char>(bytes[6]);
    std::size_t headerLength = 0, start = 0;
    if (major == 1) {
        // The length is little-endian: bytes 0x76 0x00 mean 118.
        headerLength =
            static_cast<unsigned char>(bytes[8]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
        start = 10;
    } else if ((major == 2 || major == 3) && bytes.size() >= 12) {
        // Versions 2 and 3 hold a four-byte length, taken from its most significant byte, at index
        // 11, down to index 8.
        for (int k = 3; k >= 0; --k) headerLength = headerLength << 8 | static_cast<unsigned char>(bytes[8 + k]);
        start = 12;
    } else {
        problem = "a numpy array of an unknown version";
        return false;
    }
    // Both branches above ensured bytes.size() >= start, so the subtraction cannot wrap, whereas
    // start + headerLength might.
    if (headerLength > bytes.size() - start) {
        problem = "its array header is cut short";
        return false;
    }
    const std::string header = bytes.substr(start, headerLength);
    const std::size_t descr = valueAfter(header, "descr");
    const std::size_t order = valueAfter(header, "fortran_order");
    std::vector<std::size_t> shape;
    // Both positions must be ruled out as npos before the compare calls below, which throw for a
    // position past the end.
    if (descr == std::string::npos || order == std::string::npos || !parseShape(header, shape)) {
        problem = "its array header does not parse";
        return false;
    }
    Type type;
    if (!(wide ? typeNamed(header, descr, kArrayTypes, type) : typeNamed(header, descr, kMatrixTypes, type))) {
        problem = wide ? "an array of a type other than float32, float64 or integers"
                       : "an array of a type other than float32, float64 or uint8";
        return false;
    }
    if (header.compare(order, 5, "False") != 0) {
        problem = "an array in Fortran order";
        return false;
    }
    if (shape.size() != 2 && !(wide && shape.size() == 1)) {
        problem = "an array of " + std::to_string(shape.size()) + " dimensions, not " + (wide ? "1 or 2" : "2");
        return false;
    }
    const std::size_t dimensions = shape.size();
    // The number of dimensions is saved above first; the second entry lets the size checks below
    // treat both forms alike.
    if (dimensions == 1) shape.push_back(1);
    const std::size_t data = start + headerLength;
    const std::size_t available = bytes.size() - data;
    const std::size_t size = itemSize(type);
    // Dividing avoids the overflow that multiplying declared sizes could cause. A 4 x 3 float32
    // array needs 48 bytes: with 47, 47 / 4 / 3 gives 3, and 4 > 3 is refused. Zero columns skip
    // the test, which would divide by zero.
    if (shape[1] != 0 && shape[0] > available / size / shape[1]) {
        problem = "fewer array elements than its shape declares";
        return false;
    }
    const std::size_t count = shape[0] * shape[1];
    // Too few bytes were refused above, so a mismatch here means bytes are left over. An array
    // with no elements must have no data at all.
    if (count * size != available) {
        problem = "more bytes than its shape declares";
        return false;
    }
    matrix.rows = shape[0];
    matrix.columns = shape[1];
    matrix.dimensions = dimensions;
    matrix.type = type;
    // Kept as an offset, not a pointer, so it stays valid when the bytes move into the matrix and
    // when the matrix is copied.
    matrix.start = data;
    matrix.file = std::move(bytes);
    return true;
}

}  // namespace

// Nothing is bounds-checked: the caller keeps row < rows and first + count <= columns, with room
// for count doubles at `to`. With 128 float32 columns, row 2 from element 4 starts (2 * 128 + 4) *
// 4 = 1040 bytes into the data.
void NpyMatrix::widenRow(std::size_t row, std::size_t first, std::size_t count, double* to) const {
    const char* at = file.data() + start + (row * columns + first) * itemSize(type);
    switch (type) {
        case Type::float32:
            return widen<float>(at, count, to);
        case Type::float64:
            return widen<double>(at, count, to);
        case Type::uint8:
            return widen<std::uint8_t>(at, count, to);
        case Type::int8:
            return widen<std::int8_t>(at, count, to);
        case Type::int16:
            return widen<std::int16_t>(at, count, to);
        case Type::int32:
            return widen<std::int32_t>(at, count, to);
        case Type::int64:
            return widen<std::int64_t>(at, count, to);
        case Type::uint16:
            return widen<std::uint16_t>(at, count, to);
        case Type::uint32:
            return widen<std::uint32_t>(at, count, to);
        case Type::uint64:
            return widen<std::uint64_t>(at, count, to);
    }
}

// The index counts across rows, row * columns + column, and must be below rows * columns; it is
// not checked. Floating-point arrays give false for every index, leaving `value` alone.
bool NpyMatrix::integerAt(std::size_t index, long& value) const {
    const char* at = file.data() + start + index * itemSize(type);
    switch (type) {
        case Type::uint8:
            return integerIn<std::uint8_t>(at, value);
        case Type::int8:
            return integerIn<std::int8_t>(at, value);
        case Type::int16:
            return integerIn<std::int16_t>(at, value);
        case Type::int32:
            return integerIn<std::int32_t>(at, value);
        case Type::int64:
            return integerIn<std::int64_t>(at, value);
        case Type::uint16:
            return integerIn<std::uint16_t>(at, value);
        case Type::uint32:
            return integerIn<std::uint32_t>(at, value);
        case Type::uint64:
            return integerIn<std::uint64_t>(at, value);
        case Type::float32:
        case Type::float64:
            break;
    }
    return false;
}

// Takes the bytes by value and moves them on, so a caller that moves its string in avoids copying
// the array.
bool parseNpyMatrix(std::string bytes, NpyMatrix& matrix, std::string& problem) {
    return parseNpy(std::move(bytes), false, matrix, problem);
}

// Has the same signature as parseNpyMatrix, so either can be passed as readNpzArray's `parse`.
bool parseNpyArray(std::string bytes, NpyMatrix& matrix, std::string& problem) {
    return parseNpy(std::move(bytes), true, matrix, problem);
}

}  // namespace features
