// Whether descriptor values are bytes, as a plain loop: the plain path's, and the vector loops'
// for the values after their last whole vector.
#include "engine/match/internal/byteMatchKernels.h"

namespace features {

bool wholeBytesPlain(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                     std::int32_t& squares) {
    sum = squares = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double value = values[k];
        if (!(value >= 0.0 && value <= 255.0)) return false;
        const int whole = static_cast<int>(value);
        if (whole != value) return false;
        bytes[k] = static_cast<std::uint8_t>(whole);
        sum += whole;
        squares += whole * whole;
    }
    return true;
}

}  // namespace features
