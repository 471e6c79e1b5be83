// Decimal conversions of command-line arguments, and the help of a command.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/commands.h"

namespace features {

// Stops at the first non-digit, so "12abc" gives 12 and text without a number gives 0;
// out-of-range values clamp to the int limits.
int argumentToInt(const char* text) {
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double argumentToDouble(const char* text) { return strtod(text, nullptr); }

// True only when --help is the sole argument after the command; otherwise nothing is printed.
bool printedHelp(int argc, char** argv, const char* arguments, const char* text) {
    if (argc != 3 || strcmp(argv[2], "--help") != 0) return false;
    printf("usage: %s %s %s\n%s", argv[0], argv[1], arguments, text);
    return true;
}

}  // namespace features
