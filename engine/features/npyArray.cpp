// The .npy header is a Python dict literal; only the three keys numpy writes are read.
#include "engine/features/npyArray.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace features {

namespace {

// The text after `key`: and its spaces, or npos when the key is absent.
std::size_t valueAfter(const std::string& header, const std::string& key) {
    const std::size_t at = header.find("'" + key + "'");
    if (at == std::string::npos) return std::string::npos;
    std::size_t p = header.find(':', at);
    if (p == std::string::npos) return std::string::npos;
    for (++p; p < header.size() && header[p] == ' '; ++p) {
    }
    return p;
}

bool parseShape(const std::string& header, std::vector<std::size_t>& shape) {
    std::size_t p = valueAfter(header, "shape");
    if (p == std::string::npos || p >= header.size() || header[p] != '(') return false;
    const std::size_t end = header.find(')', p);
    if (end == std::string::npos) return false;
    for (++p; p < end;) {
        while (p < end && (header[p] == ' ' || header[p] == ',')) ++p;
        if (p == end) break;
        if (header[p] < '0' || header[p] > '9') return false;
        std::size_t value = 0;
        for (; p < end && header[p] >= '0' && header[p] <= '9'; ++p) {
            if (value > (std::numeric_limits<std::size_t>::max() - 9) / 10) return false;
            value = value * 10 + static_cast<std::size_t>(header[p] - '0');
        }
        shape.push_back(value);
    }
    return true;
}

template <typename T>
void widen(const char* data, std::size_t count, double* to) {
    for (std::size_t k = 0; k < count; ++k) {
        T value;
        std::memcpy(&value, data + k * sizeof(T), sizeof(T));
        to[k] = static_cast<double>(value);
    }
}

std::size_t itemSize(NpyMatrix::Type type) {
    return type == NpyMatrix::Type::float64 ? 8 : type == NpyMatrix::Type::float32 ? 4 : 1;
}

}  // namespace

void NpyMatrix::widenRow(std::size_t row, std::size_t first, std::size_t count, double* to) const {
    const char* at = file.data() + start + (row * columns + first) * itemSize(type);
    switch (type) {
        case Type::float32:
            return widen<float>(at, count, to);
        case Type::float64:
            return widen<double>(at, count, to);
        case Type::uint8:
            return widen<std::uint8_t>(at, count, to);
    }
}

bool parseNpyMatrix(std::string bytes, NpyMatrix& matrix, std::string& problem) {
    matrix = NpyMatrix();
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) {
        problem = "not a numpy array";
        return false;
    }
    const unsigned char major = static_cast<unsigned char>(bytes[6]);
    std::size_t headerLength = 0, start = 0;
    if (major == 1) {
        headerLength =
            static_cast<unsigned char>(bytes[8]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
        start = 10;
    } else if ((major == 2 || major == 3) && bytes.size() >= 12) {
        for (int k = 3; k >= 0; --k) headerLength = headerLength << 8 | static_cast<unsigned char>(bytes[8 + k]);
        start = 12;
    } else {
        problem = "a numpy array of an unknown version";
        return false;
    }
    if (headerLength > bytes.size() - start) {
        problem = "its array header is cut short";
        return false;
    }
    const std::string header = bytes.substr(start, headerLength);
    const std::size_t descr = valueAfter(header, "descr");
    const std::size_t order = valueAfter(header, "fortran_order");
    std::vector<std::size_t> shape;
    if (descr == std::string::npos || order == std::string::npos || !parseShape(header, shape)) {
        problem = "its array header does not parse";
        return false;
    }
    NpyMatrix::Type type;
    if (header.compare(descr, 5, "'<f4'") == 0) {
        type = NpyMatrix::Type::float32;
    } else if (header.compare(descr, 5, "'<f8'") == 0) {
        type = NpyMatrix::Type::float64;
    } else if (header.compare(descr, 5, "'|u1'") == 0 || header.compare(descr, 5, "'<u1'") == 0) {
        type = NpyMatrix::Type::uint8;
    } else {
        problem = "an array of a type other than float32, float64 or uint8";
        return false;
    }
    if (header.compare(order, 5, "False") != 0) {
        problem = "an array in Fortran order";
        return false;
    }
    if (shape.size() != 2) {
        problem = "an array of " + std::to_string(shape.size()) + " dimensions, not 2";
        return false;
    }
    const std::size_t data = start + headerLength;
    const std::size_t available = bytes.size() - data;
    const std::size_t size = itemSize(type);
    if (shape[1] != 0 && shape[0] > available / size / shape[1]) {
        problem = "fewer array elements than its shape declares";
        return false;
    }
    const std::size_t count = shape[0] * shape[1];
    if (count * size != available) {
        problem = "more bytes than its shape declares";
        return false;
    }
    matrix.rows = shape[0];
    matrix.columns = shape[1];
    matrix.type = type;
    matrix.start = data;
    matrix.file = std::move(bytes);
    return true;
}

}  // namespace features
