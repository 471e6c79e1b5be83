// Decimal conversions of command-line arguments.
#include <climits>
#include <cstdlib>

#include "cli/commands.h"

namespace features {

int argumentToInt(const char* text) {
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double argumentToDouble(const char* text) { return strtod(text, nullptr); }

}  // namespace features
